# sfxbuild.exe (the tool built for Windows) under Wine against the Linux tool:
# one ctest test per case of cases.py.
add_e2e_cases(sfxbuild_exe 600)
