// Folder listings kept current by inotify; see folder_listings.h.
#include "platform/linux/folder_listings.h"

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/linux/fake.h"
#include "platform/linux/name_case.h"

namespace fakewin {
namespace {

// Events that change which names a folder holds, or end its watch.
constexpr uint32_t WatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR;
// Big enough for many events at once; a read that fills it is followed by another.
constexpr size_t EventBufferSize = 64 * 1024;
static_assert(EventBufferSize >= sizeof(inotify_event) + NAME_MAX + 1, "one event always fits");

struct ListingWorld {
    bool enabled = false;
    int fd = -1;        // inotify instance, made with the first listing
    bool broken = false;  // inotify could not be had: list nothing
    bool forked = false;  // this is a child forked since: the instance's events are the parent's
    std::map<std::string, FolderListing> byFolder;  // host folder -> listing; ordered, for whole subtrees
    std::unordered_map<std::string, FolderListing*> index;  // the same, for quick look-ups
    std::unordered_map<int, std::string> folderOfWatch;
};

ListingWorld& L() {
    static ListingWorld world;
    return world;
}

void DropListing(std::map<std::string, FolderListing>::iterator it, bool watchGone) {
    ListingWorld& w = L();
    if (!watchGone) inotify_rm_watch(w.fd, it->second.watch);
    w.folderOfWatch.erase(it->second.watch);
    w.index.erase(it->first);
    w.byFolder.erase(it);
}

// Drops the listing of `folder` and of every folder below it: after a move or
// a delete their paths no longer lead where the listings were made.
void DropTree(const std::string& folder) {
    auto& listings = L().byFolder;
    for (auto it = listings.lower_bound(folder); it != listings.end() && it->first.starts_with(folder);) {
        const std::string& key = it->first;
        if (key.size() == folder.size() || key[folder.size()] == '/')
            DropListing(it++, false);
        else
            ++it;  // a sibling such as "dir-2" sorts among them
    }
}

void Apply(const inotify_event& event) {
    ListingWorld& w = L();
    if (event.mask & IN_Q_OVERFLOW) {  // events were lost: nothing held can be trusted
        ForgetListings();
        return;
    }
    auto watch = w.folderOfWatch.find(event.wd);
    if (watch == w.folderOfWatch.end()) return;  // a watch dropped meanwhile
    const std::string folder = watch->second;
    auto listing = w.byFolder.find(folder);
    if (listing == w.byFolder.end()) {  // never so: the two maps change together
        w.folderOfWatch.erase(watch);
        return;
    }
    if (event.mask & IN_IGNORED) {
        DropListing(listing, true);
        return;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        DropTree(folder);
        return;
    }
    std::string name = event.len ? event.name : "";
    if (name.empty()) return;
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        listing->second.Add(name);
        DropTree(folder + "/" + name);  // a name moved in over a folder that was listed
    } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
        listing->second.Remove(name);
        DropTree(folder + "/" + name);
    }
}

// A forked child (a death test) shares the parent's instance: reading its
// events would take them from the parent. The child starts afresh instead.
void NoteFork() { L().forked = true; }

void LeaveParentsInstance() {
    ListingWorld& w = L();
    if (!w.forked) return;
    ForgetListings();  // closes only the child's descriptor
    w.forked = false;
}

bool Start() {
    ListingWorld& w = L();
    if (w.fd >= 0) return true;
    if (w.broken) return false;
    static const bool forkNoted = pthread_atfork(nullptr, nullptr, NoteFork) == 0;
    if (!forkNoted) return false;
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    w.broken = w.fd < 0;
    return !w.broken;
}

}  // namespace

void FolderListing::Add(const std::string& name) {
    if (!names.insert(name).second) return;
    byFolded[FoldCase(name)].push_back(name);
}

void FolderListing::Remove(const std::string& name) {
    if (!names.erase(name)) return;
    auto it = byFolded.find(FoldCase(name));
    std::erase(it->second, name);
    if (it->second.empty()) byFolded.erase(it);
}

void SyncListings() {
    LeaveParentsInstance();
    ListingWorld& w = L();
    if (w.fd < 0 || w.byFolder.empty()) return;
    alignas(inotify_event) static char buffer[EventBufferSize];
    for (;;) {
        ssize_t n = read(w.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EAGAIN: nothing queued
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            Apply(*event);
            if (w.fd < 0) return;  // an overflow dropped everything
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        // A read that left room for the largest event emptied the queue.
        if (static_cast<size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
}

const FolderListing* ListingOf(const std::string& hostFolder) {
    LeaveParentsInstance();
    ListingWorld& w = L();
    if (!w.enabled) return nullptr;
    if (auto it = w.index.find(hostFolder); it != w.index.end()) return it->second;
    if (!Start()) return nullptr;
    // The watch first: a change made while the folder is read is then queued,
    // and replaying it over the listing gives the folder's state.
    int watch = inotify_add_watch(w.fd, hostFolder.c_str(), WatchedEvents);
    if (watch < 0) return nullptr;
    if (w.folderOfWatch.count(watch)) return nullptr;  // the same folder under another path: not held twice
    DIR* dir = opendir(hostFolder.c_str());
    if (!dir) {
        inotify_rm_watch(w.fd, watch);
        return nullptr;
    }
    FolderListing listing;
    listing.watch = watch;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") listing.Add(name);
    }
    closedir(dir);
    w.folderOfWatch[watch] = hostFolder;
    FolderListing* held = &(w.byFolder[hostFolder] = std::move(listing));
    w.index[hostFolder] = held;
    return held;
}

void ForgetListings() {
    ListingWorld& w = L();
    if (w.fd >= 0) close(w.fd);  // closing the instance removes its watches
    bool enabled = w.enabled;
    w = ListingWorld{};
    w.enabled = enabled;
}

void SetListingCache(bool on) {
    ForgetListings();
    L().enabled = on;
}

}  // namespace fakewin
