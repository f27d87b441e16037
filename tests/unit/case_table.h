// Tables of cases run as parameterised tests, so that every case starts from
// a fresh fixture of its own, named after what the case is about.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>

// A test name made of `why`: letters and digits kept, every other run of
// characters one '_' (gtest takes nothing else in a name).
inline std::string CaseName(const std::string& why) {
    std::string name;
    for (char c : why) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

// The fixture `Fixture` with a case of type `Case` as its parameter.
template <class Fixture, class Case>
class CaseTest : public Fixture, public ::testing::WithParamInterface<Case> {};

// Names the cases of INSTANTIATE_TEST_SUITE_P after their `why`.
struct ByWhy {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return CaseName(info.param.why);
    }
};
