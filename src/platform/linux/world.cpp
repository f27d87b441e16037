// The world every area of the layer shares: the reset of them all, the table
// of live objects behind HANDLEs, the records of file calls, the injected
// faults and the switch for the runner's speed machinery.
#include <algorithm>
#include <set>

#include "platform/linux/folder_listings.h"
#include "platform/linux/world.h"

namespace fakewin {
namespace {

struct SharedWorld {
    std::set<Object*> live;
    std::vector<FaultRule> faults;
    int faultsTaken = 0;  // calls the rules made fail (FaultsTaken)
    DWORD lastError = 0;
    std::vector<FileCall> calls;
    bool keepRecords = true;  // records of calls are kept (KeepCallRecords)
    bool fastPaths = false;   // FastPaths
    bool byteByByte = false;  // DecodeByteByByte
};

SharedWorld& W() {
    static SharedWorld world;
    return world;
}

// Each area's reset, in the order they are undone.
using AreaReset = void (*)();
constexpr AreaReset AreaResets[] = {ResetPaths, ResetProcess, ResetUser32, ResetGdi32, ResetShell32};

}  // namespace

void Reset() {
    for (Object* object : W().live) delete object;
    W() = SharedWorld{};
    for (AreaReset reset : AreaResets) reset();
    SetListingCache(false);
}

void FastPaths(bool on) {
    W().fastPaths = on;
    SetListingCache(on);
}
bool FastPathsOn() { return W().fastPaths; }

void DecodeByteByByte(bool on) { W().byteByByte = on; }

int OpenHandleCount() {
    return static_cast<int>(std::count_if(W().live.begin(), W().live.end(),
                                          [](Object* o) { return o->kind != Object::Heap; }));
}

const std::vector<FileCall>& FileCalls() { return W().calls; }
void KeepCallRecords(bool on) { W().keepRecords = on; }
bool KeepingCallRecords() { return W().keepRecords; }
void RecordFileCall(const char* call, const std::string& path, uint32_t asked, uint32_t done) {
    if (!W().keepRecords) return;
    W().calls.push_back({call, path, asked, done});
}

void SetLastErrorCode(DWORD code) { W().lastError = code; }
DWORD LastErrorCode() { return W().lastError; }

void InjectFault(const FaultRule& rule) { W().faults.push_back(rule); }
int FaultsTaken() { return W().faultsTaken; }

bool TakeFault(Fault kind, std::string_view path, uint32_t* amount) {
    for (FaultRule& rule : W().faults) {
        if (rule.kind != kind || rule.times == 0) continue;
        if (!rule.pathContains.empty() && path.find(rule.pathContains) == std::string_view::npos) continue;
        if (rule.skip > 0) {
            --rule.skip;
            continue;
        }
        if (rule.times > 0) --rule.times;
        if (amount) *amount = rule.amount;
        ++W().faultsTaken;
        return true;
    }
    return false;
}

Object* NewObject(Object::Kind kind) {
    Object* object = new Object();
    object->kind = kind;
    W().live.insert(object);
    return object;
}

void DeleteObject(Object* object) {
    W().live.erase(object);
    delete object;
}

bool ShareConflict(uint64_t device, uint64_t inode, bool read, bool write, DWORD share) {
    if (!read && !write) return false;  // an open without data access is never refused
    for (Object* object : W().live) {
        if (object->kind != Object::File || object->device != device || object->inode != inode) continue;
        if ((read && !(object->share & FILE_SHARE_READ)) || (write && !(object->share & FILE_SHARE_WRITE)) ||
            (object->forRead && !(share & FILE_SHARE_READ)) || (object->forWrite && !(share & FILE_SHARE_WRITE)))
            return true;
    }
    return false;
}

Object* AsObject(HANDLE handle, Object::Kind kind) {
    auto* object = static_cast<Object*>(handle);
    if (!W().live.count(object) || object->kind != kind) return nullptr;
    return object;
}

}  // namespace fakewin

DWORD GetLastError() { return fakewin::LastErrorCode(); }

bool ByteByByteDecoding() { return fakewin::W().byteByByte; }
