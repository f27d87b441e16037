// The walk's steps shared by the stub and the tools (src/format): the end
// record search, the central header lookup, the data descriptor's forms and
// the verdict on an entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/entry_verdict.h"
#include "format/program_layout.h"
#include "zip_fixtures.h"

namespace {

// Gives the 22 bytes of the fixed part only. The comment is left to the caller, so a record can
// claim one that is missing or cut short.
Bytes EndRecord(uint32_t directorySize, uint16_t commentLength) {
    Bytes b;
    Put32(b, EndRecordSignature);
    for (int i = 0; i < 4; ++i) Put16(b, 0);  // disks, entry counts
    Put32(b, directorySize);
    Put32(b, 0);  // directory offset
    Put16(b, commentLength);
    return b;
}

// The expected value is the record's position within the tail, or -1 when there is none.
TEST(ZipWalkSteps, EndRecordIsTheLastWhoseCommentFits) {
    Bytes plain = EndRecord(0, 0);
    Bytes commented = EndRecord(0, 5);
    commented.insert(commented.end(), {'h', 'e', 'l', 'l', 'o'});
    // A record inside the comment whose own comment would run past the end.
    Bytes decoy = EndRecord(0, 22);
    Bytes fooled = decoy;
    // The outer record claims 22 comment bytes, exactly this inner record, and so ends at byte 44.
    // The inner one starts at 22 and would need 22 + 22 + 40 = 84 bytes, so the search must go on
    // to the outer one.
    Bytes inner = EndRecord(0, 40);
    fooled.insert(fooled.end(), inner.begin(), inner.end());
    // 21 bytes are one short of the smallest end record. The cut off case claims one comment byte
    // with none behind it.
    const struct { const char* why; Bytes tail; int32_t expected; } cases[] = {
        {"record at the very end", plain, 0},
        {"record with its comment", commented, 0},
        {"inner signature whose comment does not fit", fooled, 0},
        {"too short", Bytes(21, 0), -1},
        {"no signature", Bytes(100, 'x'), -1},
        {"cut off comment", EndRecord(0, 1), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindEndRecord(c.tail.data(), static_cast<u32>(c.tail.size())), c.expected) << c.why;
}

// A ZIP64 end record and its locator as they lie in front of the end record.
Bytes Zip64Records(uint64_t directorySize, uint32_t extensible = 0) {
    // Without extensible data the record takes 56 bytes and the locator 20, 76 together; the
    // position cases near the size limit count on that.
    Bytes b;
    Put32(b, Zip64EndSignature);
    // 44 is two 2-byte versions, two 4-byte disk numbers and four 8-byte values. The next zero is
    // the upper half of this 8-byte length.
    Put32(b, 44 + extensible);  // size of what follows this field
    Put32(b, 0);
    Put16(b, 45);  // versions
    Put16(b, 45);
    Put32(b, 0);  // disks
    Put32(b, 0);
    for (uint64_t wide : {uint64_t{1}, uint64_t{1}, directorySize, uint64_t{0}}) {  // entries, size, offset
        Put32(b, static_cast<uint32_t>(wide));
        Put32(b, static_cast<uint32_t>(wide >> 32));
    }
    // Extensible data moves the record's start further from the locator: with 8 bytes the record
    // is 64 bytes long, not 56.
    b.insert(b.end(), extensible, 'x');
    Put32(b, Zip64LocatorSignature);
    Put32(b, 0);
    Put32(b, 0);  // the record's offset, which the lookup does not take
    Put32(b, 0);
    Put32(b, 1);
    return b;
}

// The file's tail: `front` bytes (the directory and anything before it),
// `middle`, the end record with its comment.
Bytes Tail(size_t front, const Bytes& middle, const Bytes& end, size_t comment = 0) {
    // The comment's length here must match the one stated in the end record, as nothing ties the
    // two together.
    Bytes b(front, 'd');
    b.insert(b.end(), middle.begin(), middle.end());
    b.insert(b.end(), end.begin(), end.end());
    b.insert(b.end(), comment, 'c');
    return b;
}

// The directory's place is worked out from the end record backwards, not from the recorded offset,
// which is 0 in every case here.
TEST(ZipWalkSteps, DirectoryLiesRightBeforeTheEndRecords) {
    // Only the directory size is all ones in the saturated record; its counts and offset stay 0.
    const Bytes plain = EndRecord(100, 0), saturated = EndRecord(0xFFFFFFFF, 0);
    // The end record begins 500 bytes into a plain tail. At limit - 522 its 22 bytes end exactly
    // at the limit, at limit - 500 it starts there. With 76 bytes of ZIP64 records in between,
    // limit - 576 puts the end record at the limit.
    const u32 limit = static_cast<u32>(ProgramSizeLimit);
    // The locator is the trailer's last bytes, so it can be placed in a tail without the record it
    // belongs to.
    const Bytes trailer = Zip64Records(100), locator(trailer.end() - Zip64LocatorSize, trailer.end());
    // In the plain case the end record lies 500 bytes into the tail and the directory takes 100,
    // so it starts at 400, which is 31744 + 400 in the file. With only 99 bytes in front it would
    // start one byte before the archive at 31744. The 4 GiB case has 100 in its low half, so a
    // lookup that dropped the high half would wrongly accept it.
    const struct {
        const char* why;
        Bytes tail;
        u32 tailPosition;
        bool found;
        u32 position, size;  // of the directory, when found
    } cases[] = {
        {"plain end record", Tail(500, {}, plain), 31744, true, 31744 + 400, 100},
        {"a directory reaching before the archive", Tail(99, {}, plain), 31744, false, 0, 0},
        {"ZIP64 record, end record all ones (Go)", Tail(500, trailer, saturated), 31744, true, 31744 + 400, 100},
        {"ZIP64 record, end record with the same values (zip on a pipe)", Tail(500, trailer, plain),
         31744, true, 31744 + 400, 100},
        {"ZIP64 record behind the longest comment", Tail(0, Zip64Records(0), EndRecord(0, 0xFFFF), 0xFFFF), 31744,
         true, 31744, 0},
        {"ZIP64 record with extensible data", Tail(500, Zip64Records(100, 8), saturated), 31744, false, 0, 0},
        {"ZIP64 directory of 4 GiB", Tail(500, Zip64Records(uint64_t{1} << 32 | 100), saturated), 31744, false, 0, 0},
        {"a locator without its record", Tail(500, locator, plain), 31744, false, 0, 0},
        {"a locator with no room for its record", Tail(0, locator, EndRecord(0, 0)), 31744, false, 0, 0},
        {"end record wholly below 2 GiB", Tail(500, {}, plain), limit - 522, true, limit - 122, 100},
        {"end record at 2 GiB, its directory below", Tail(500, {}, plain), limit - 500, false, 0, 0},
        {"ZIP64 records below 2 GiB, end record at it", Tail(500, trailer, saturated), limit - 576, false, 0, 0},
    };
    for (const auto& c : cases) {
        u32 position = 0, size = 0;
        bool found = LocateCentralDirectory(c.tail.data(), static_cast<u32>(c.tail.size()), c.tailPosition, 31744,
                                            position, size);
        EXPECT_EQ(found, c.found) << c.why;
        // The position and size of a refused case are only fillers, so they are not compared.
        if (found && c.found) {
            EXPECT_EQ(position, c.position) << c.why;
            EXPECT_EQ(size, c.size) << c.why;
        }
    }
}

// The directory as the stub reads it: each view is a copy of exactly the
// bytes asked for (the sanitizers catch a read past them), counted.
struct PieceView {
    // The search keeps a pointer to this object, so a view must stay where it was built: a copy's
    // search would still read through the original.
    explicit PieceView(const Bytes& directory) : bytes(directory) {
        search = {static_cast<u32>(bytes.size()), 0, View, this};
    }
    // Static, because the search takes a plain function and hands the object back as its context.
    static const u8* View(void* context, u32 at, u32 need) {
        auto* self = static_cast<PieceView*>(context);
        EXPECT_LE(need, self->bytes.size() - at) << "a view past the directory's end";
        // Replacing the piece frees the one before it, so a pointer kept from an earlier view
        // dangles and the sanitizers report its use as well.
        self->piece.reset(new u8[need]);
        std::memcpy(self->piece.get(), self->bytes.data() + at, need);
        ++self->reads;
        return self->piece.get();
    }
    Bytes bytes;
    // Lives as long as the view, so look-ups through one view share its state, and a new view
    // starts afresh.
    CentralSearch search;
    std::unique_ptr<u8[]> piece;
    int reads = 0;
};

// Takes 46 bytes plus the name. The sizes are always 11 and 22; the tests tell headers apart by
// their CRC.
Bytes CentralHeader(const std::string& name, uint32_t offset, uint32_t crc) {
    Bytes b;
    Put32(b, CentralHeaderSignature);
    for (int i = 0; i < 6; ++i) Put16(b, 0);  // versions, flags, method, time, date
    Put32(b, crc);
    Put32(b, 11);  // compressed size
    Put32(b, 22);  // size
    Put16(b, static_cast<uint32_t>(name.size()));
    // No extra field and no comment, so the next header follows right behind the name: 51 bytes on
    // for "a.txt".
    Put16(b, 0);
    Put16(b, 0);
    for (int i = 0; i < 4; ++i) Put16(b, 0);  // disk, internal, external attributes
    Put32(b, offset);
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

TEST(ZipWalkSteps, CentralHeaderFoundByOffsetFromEitherStartAndName) {
    Bytes dir = CentralHeader("a.txt", 0, 1);
    Bytes second = CentralHeader("b.txt", 100, 2);
    dir.insert(dir.end(), second.begin(), second.end());
    // This offset counts from the program's start, while the two before it count from the
    // archive's start at 31744. The lookup must accept both.
    Bytes fromProgram = CentralHeader("c.txt", 31744 + 200, 3);
    dir.insert(dir.end(), fromProgram.begin(), fromProgram.end());
    // The header column is the local header's position in the program: "b.txt", recorded at 100,
    // is looked up at 31744 + 100. Offset and name must both match, and "b.txt2" guards against
    // comparing only a common beginning.
    const struct { const char* why; u32 header; std::string name; bool found; u32 crc; } cases[] = {
        {"offset from the archive's start", 31744 + 100, "b.txt", true, 2},
        {"first entry", 31744, "a.txt", true, 1},
        {"offset from the program's start", 31744 + 200, "c.txt", true, 3},
        {"right offset, other name", 31744 + 100, "a.txt", false, 0},
        {"right name, other offset", 31744 + 101, "b.txt", false, 0},
        {"a name that is longer", 31744 + 100, "b.txt2", false, 0},
    };
    for (const auto& c : cases) {
        EntryFacts facts{};
        // A new view for each case keeps the search position of one case from helping or hiding
        // another.
        PieceView view(dir);
        bool found = FindCentralEntry(view.search, c.header, 31744, reinterpret_cast<const u8*>(c.name.data()),
                                      static_cast<u16>(c.name.size()), facts);
        EXPECT_EQ(found, c.found) << c.why;
        if (found) EXPECT_EQ(facts.Crc, c.crc) << c.why;
    }
    // The directory shrinks from 153 to 150 bytes. The last header starts at 102, so its fixed
    // part still fits up to 148, but only two of the five name bytes remain.
    Bytes broken(dir.begin(), dir.end() - 3);  // the last header cut short
    EntryFacts facts{};
    PieceView view(broken);
    EXPECT_FALSE(FindCentralEntry(view.search, 31744 + 200, 31744, reinterpret_cast<const u8*>("c.txt"), 5, facts));
}

// A directory of `count` headers named n0, n1, ...: header i for the local
// header at 31744 + 100 * i, with CRC i.
Bytes NumberedDirectory(int count) {
    // 31744 is no multiple of 100, so a recorded offset fits only one local header, whichever
    // start it is counted from.
    Bytes dir;
    for (int i = 0; i < count; ++i) {
        Bytes header = CentralHeader("n" + std::to_string(i), 100 * i, i);
        dir.insert(dir.end(), header.begin(), header.end());
    }
    return dir;
}

// The view comes by reference, so the search carries on from where the look-up before it stopped.
bool LookUpNumbered(PieceView& view, int i, EntryFacts& facts) {
    std::string name = "n" + std::to_string(i);
    return FindCentralEntry(view.search, 31744 + 100 * i, 31744, reinterpret_cast<const u8*>(name.data()),
                            static_cast<u16>(name.size()), facts);
}

TEST(ZipWalkSteps, CentralSearchInLocalOrderReadsEachHeaderOnce) {
    constexpr int count = 500;
    Bytes dir = NumberedDirectory(count);
    PieceView view(dir);
    for (int i = 0; i < count; ++i) {
        // Cleared for each look-up, so a CRC left from the entry before cannot pass for this one.
        EntryFacts facts{};
        ASSERT_TRUE(LookUpNumbered(view, i, facts)) << i;
        EXPECT_EQ(facts.Crc, static_cast<u32>(i));
    }
    // Each header read once, its fixed part and name together: from the
    // start every time would be count * count / 2 reads.
    EXPECT_EQ(view.reads, count);
}

TEST(ZipWalkSteps, CentralSearchFindsEveryEntryInAnyOrder) {
    constexpr int count = 200;
    Bytes dir = NumberedDirectory(count);
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) order[i] = i;
    // A fixed seed gives the generator the same numbers on every run. The checks hold for any
    // order.
    std::mt19937 random(23);
    std::shuffle(order.begin(), order.end(), random);
    order.push_back(order.front());  // found again after the search went past it
    PieceView view(dir);
    for (int i : order) {
        EntryFacts facts{};
        ASSERT_TRUE(LookUpNumbered(view, i, facts)) << i;
        EXPECT_EQ(facts.Crc, static_cast<u32>(i));
    }
    // Entry 200 is one past the last, so the search has to go through the whole directory and
    // still come to an end.
    EntryFacts facts{};
    EXPECT_FALSE(LookUpNumbered(view, count, facts)) << "an entry the directory lacks, after a wrap";
    // Damage ends the search in either pass: a header behind it is not found,
    // one in front of it still is.
    Bytes damaged = dir;
    size_t at = 0;
    // Header sizes vary with the digits in the name: ten of 48 bytes and ninety of 49 put header
    // 100 at byte 4890.
    for (int i = 0; i < 100; ++i) at += CentralHeader("n" + std::to_string(i), 0, 0).size();
    damaged[at] = 'X';  // the signature of header 100
    // One view serves all four look-ups on purpose: entry 10 lies in front of entry 50, so it is
    // found only by starting over from the front.
    PieceView damagedView(damaged);
    EXPECT_FALSE(LookUpNumbered(damagedView, 150, facts));
    EXPECT_TRUE(LookUpNumbered(damagedView, 50, facts));
    EXPECT_TRUE(LookUpNumbered(damagedView, 10, facts)) << "after the wrap";
    EXPECT_FALSE(LookUpNumbered(damagedView, 100, facts));
}

// Yields 12 bytes in the plain form, 4 more with a signature and 8 more with wide sizes, hence the
// 12, 16, 20 and 24 expected as skip below.
Bytes Descriptor(bool signature, bool wide, uint32_t crc, uint32_t compressed, uint32_t size) {
    Bytes b;
    if (signature) Put32(b, DescriptorSignature);
    Put32(b, crc);
    Put32(b, compressed);
    // Fields are little-endian, so the zero upper half follows the low one. Read 4 bytes wide,
    // this zero is taken for the uncompressed size.
    if (wide) Put32(b, 0);
    Put32(b, size);
    if (wide) Put32(b, 0);
    return b;
}

LocalHeaderRecord Header(uint16_t flags, uint32_t crc, uint32_t compressed, uint32_t size) {
    // The fields not set here, among them those for the name and extra field, are zero.
    LocalHeaderRecord h{};
    h.Signature = LocalHeaderSignature;
    h.Flags = flags;
    h.Method = MethodDeflate;
    h.Crc32 = crc;
    h.CompressedSize = compressed;
    h.UncompressedSize = size;
    return h;
}

TEST(ZipWalkSteps, EntryPassesOnlyWhenEveryRecordAgreesWithTheOutput) {
    const EntryFacts actual = {0xCAFE, 11, 22};
    const EntryFacts centralRight = actual, centralWrong = {0xCAFF, 11, 22};
    // Stands for the next local header right behind the data. Without flag 8 these bytes must not
    // be taken for a descriptor, and skip stays 0.
    const Bytes next = {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Flag 8 announces a descriptor. A header CRC of 0 then counts as not stated, while 0xCAFD
    // contradicts the output and fails the entry. A null central means there is no directory
    // record to compare, which alone does not fail it.
    const struct {
        const char* why;
        LocalHeaderRecord header;
        const EntryFacts* central;
        Bytes descriptor;
        // Decides how wide the descriptor's sizes are read; the bytes themselves do not. Wide
        // sizes read narrow give 11 and then 0 where 22 is due. A signed narrow descriptor has 16
        // bytes where the wide form needs 24, so it fails too.
        bool wide;  // the header deferred its sizes to a ZIP64 field
        bool intact;
        // How many bytes the descriptor takes up. It is set even for a failed entry: with no bytes
        // left, 12 is still expected.
        u32 skip;
    } cases[] = {
        {"no flag: the header decides", Header(0, 0xCAFE, 11, 22), nullptr, next, false, true, 0},
        {"no flag: a wrong size", Header(0, 0xCAFE, 11, 21), nullptr, next, false, false, 0},
        {"signed descriptor", Header(8, 0, 0, 0), &centralRight, Descriptor(true, false, 0xCAFE, 11, 22), false, true,
         16},
        {"plain descriptor", Header(8, 0, 0, 0), &centralRight, Descriptor(false, false, 0xCAFE, 11, 22), false, true,
         12},
        {"8-byte sizes under ZIP64", Header(8, 0, 0, 0), nullptr, Descriptor(true, true, 0xCAFE, 11, 22), true, true,
         24},
        {"8-byte sizes under ZIP64, no signature", Header(8, 0, 0, 0), nullptr,
         Descriptor(false, true, 0xCAFE, 11, 22), true, true, 20},
        // The application note ties 8-byte descriptor sizes to ZIP64: without
        // it the sizes are read 4 bytes wide, and no longer state the output.
        {"8-byte sizes without ZIP64", Header(8, 0, 0, 0), nullptr, Descriptor(true, true, 0xCAFE, 11, 22), false,
         false, 16},
        {"8-byte sizes without ZIP64, no signature", Header(8, 0, 0, 0), nullptr,
         Descriptor(false, true, 0xCAFE, 11, 22), false, false, 12},
        {"4-byte sizes under ZIP64", Header(8, 0, 0, 0), nullptr, Descriptor(true, false, 0xCAFE, 11, 22), true,
         false, 24},
        {"descriptor CRC wrong", Header(8, 0, 0, 0), &centralRight, Descriptor(true, false, 0xCAFD, 11, 22), false,
         false, 16},
        {"descriptor compressed size wrong", Header(8, 0, 0, 0), nullptr, Descriptor(false, false, 0xCAFE, 12, 22),
         false, false, 12},
        {"directory disagrees", Header(8, 0, 0, 0), &centralWrong, Descriptor(true, false, 0xCAFE, 11, 22), false,
         false, 16},
        {"header CRC disagrees", Header(8, 0xCAFD, 11, 22), nullptr, Descriptor(true, false, 0xCAFE, 11, 22), false,
         false, 16},
        {"header sizes kept, CRC left 0", Header(8, 0, 11, 22), nullptr, Descriptor(true, false, 0xCAFE, 11, 22),
         false, true, 16},
        {"no descriptor behind the data", Header(8, 0, 0, 0), &centralRight, {}, false, false, 12},
    };
    for (const auto& c : cases) {
        // No case expects 99, so a call that leaves skip unset fails the check.
        u32 skip = 99;
        bool intact = EntryIntact(c.header, c.central, c.descriptor.data(), static_cast<u32>(c.descriptor.size()),
                                  actual, c.wide, skip);
        EXPECT_EQ(intact, c.intact) << c.why;
        EXPECT_EQ(skip, c.skip) << c.why;
    }
}

}  // namespace

namespace {

// A ZIP64 extra field: id 1, its length, then the 8-byte values given.
Bytes Zip64Field(std::initializer_list<uint64_t> values) {
    // The length field counts the values only: for {22, 11} it says 16, and the field takes 20
    // bytes in all.
    Bytes b;
    Put16(b, 0x0001);
    Put16(b, static_cast<uint32_t>(values.size() * 8));
    for (uint64_t v : values) {
        Put32(b, static_cast<uint32_t>(v));
        Put32(b, static_cast<uint32_t>(v >> 32));
    }
    return b;
}

// Works on its own copy. Applied to a field with two values, it leaves 19 bytes while the stated
// length still calls for 20.
Bytes WithoutLast(Bytes b) {
    b.pop_back();
    return b;
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ZipWalkSteps, DeferredSizesComeFromTheZip64Field) {
    // Its 4-byte header and 4 data bytes must be stepped over as a whole to reach the ZIP64 field
    // behind it.
    const Bytes other = {0x55, 0x54, 4, 0, 1, 2, 3, 4};  // another field first (id 0x5455, 4 bytes)
    // The field holds the size before the compressed size, the reverse of the header, and only
    // those the header defers. So {22, 11} gives compressed 11 and size 22, while a lone 11 is the
    // compressed size when only that is deferred. 0x80000000 would fit in 32 bits but is refused,
    // and 0x100000000 would turn into 0 if its upper half were dropped.
    const struct {
        const char* why;
        uint32_t compressed, size;  // in the header
        Bytes extra;
        bool taken;
        uint32_t takenCompressed, takenSize;
    } cases[] = {
        {"both deferred: size, then compressed size", 0xFFFFFFFF, 0xFFFFFFFF, Zip64Field({22, 11}), true, 11, 22},
        {"after another field", 0xFFFFFFFF, 0xFFFFFFFF, Joined(other, Zip64Field({22, 11})), true, 11, 22},
        {"only the compressed size deferred: the first value is it", 0xFFFFFFFF, 22, Zip64Field({11}), true, 11, 22},
        {"only the size deferred", 11, 0xFFFFFFFF, Zip64Field({22}), true, 11, 22},
        {"zeros from a writer on a pipe", 0xFFFFFFFF, 0xFFFFFFFF, Zip64Field({0, 0}), true, 0, 0},
        {"largest below 2 GiB", 0xFFFFFFFF, 0xFFFFFFFF, Zip64Field({0x7FFFFFFF, 0x7FFFFFFF}), true, 0x7FFFFFFF,
         0x7FFFFFFF},
        {"compressed size of 2 GiB", 0xFFFFFFFF, 0xFFFFFFFF, Zip64Field({22, 0x80000000}), false, 0, 0},
        {"size of 4 GiB", 0xFFFFFFFF, 0xFFFFFFFF, Zip64Field({0x100000000ull, 11}), false, 0, 0},
        {"a deferred size missing", 0xFFFFFFFF, 0xFFFFFFFF, Zip64Field({22}), false, 0, 0},
        {"no ZIP64 field", 0xFFFFFFFF, 0xFFFFFFFF, other, false, 0, 0},
        {"field longer than the extra", 0xFFFFFFFF, 0xFFFFFFFF, WithoutLast(Zip64Field({22, 11})), false, 0, 0},
    };
    for (const auto& c : cases) {
        LocalHeaderRecord h = Header(8, 0, c.compressed, c.size);
        // Each case has at least one size of 0xFFFFFFFF, and that alone counts as deferring, even
        // if the extra field then fails to supply a value.
        EXPECT_TRUE(DefersToZip64(h)) << c.why;
        // On success the sizes are written into the header itself, replacing the 0xFFFFFFFF marks.
        bool taken = TakeZip64Sizes(h, c.extra.data(), static_cast<u32>(c.extra.size()));
        EXPECT_EQ(taken, c.taken) << c.why;
        if (!taken) continue;
        u32 compressed = h.CompressedSize, size = h.UncompressedSize;  // copies: the record is packed
        EXPECT_EQ(compressed, c.takenCompressed) << c.why;
        EXPECT_EQ(size, c.takenSize) << c.why;
    }
    // Zero sizes only point to the descriptor. They must not be taken for sizes left to a ZIP64
    // field.
    EXPECT_FALSE(DefersToZip64(Header(8, 0, 0, 0)));
}

}  // namespace
