# Setup mode and the step after extraction under Wine: one ctest test per case
# of cases.py.
add_e2e_cases(setup 300)
