// Control ids of the dialog template MainDialog; shared by the resource
// script and the code.
#pragma once

#define IDC_CANCEL 101
#define IDC_START 102
#define IDC_BANNER 103
#define IDC_DESTDIR 104
#define IDC_PROMPT 105
#define IDC_CREDIT 106
#define IDC_ABOUT 107
