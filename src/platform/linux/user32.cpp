// Headless user32: message boxes and dialogs.
#include "platform/linux/world.h"

namespace fakewin {
namespace {
struct UserWorld {
    std::vector<MessageBoxRecord> boxes;
    std::function<void(const MessageBoxRecord&)> onBox;
};
UserWorld& U() {
    static UserWorld world;
    return world;
}
}  // namespace

const std::vector<MessageBoxRecord>& MessageBoxes() { return U().boxes; }
void OnMessageBox(std::function<void(const MessageBoxRecord&)> hook) { U().onBox = std::move(hook); }
void ResetUser32() { U() = UserWorld{}; }
}  // namespace fakewin

using namespace fakewin;

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    U().boxes.push_back({owner, text ? text : "", caption ? caption : "", type});
    if (U().onBox) U().onBox(U().boxes.back());
    return IDOK;
}

namespace {
bool dialogEnded;
INT_PTR dialogResult;
}  // namespace

BOOL EndDialog(HWND, INT_PTR result) {
    dialogEnded = true;
    dialogResult = result;
    return TRUE;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR, HWND, DLGPROC procedure, LPARAM init) {
    HWND dialog = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    dialogEnded = false;
    procedure(dialog, WM_INITDIALOG, 0, init);
    if (!dialogEnded) procedure(dialog, WM_COMMAND, IDCANCEL, 0);
    return dialogResult;
}

namespace fakewin {
void Script(const UserAction&) {}
}  // namespace fakewin
