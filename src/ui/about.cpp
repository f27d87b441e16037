#include "ui/about.h"

INT_PTR RunDialog(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC procedure) {
    return DialogBoxParamA(instance, templateName, owner, procedure, 0);
}
