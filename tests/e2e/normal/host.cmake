# The stub in normal mode under Wine: one ctest test per case of cases.py.
add_e2e_cases(normal 600)
