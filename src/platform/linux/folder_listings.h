// Names of host folders, held between calls so that Windows-style lookups
// (case-insensitive names, wildcard searches) need not read a folder again
// for every path. Internal to platform/linux.
//
// A listing is made by reading the folder once, after an inotify watch has
// been put on it; every later change to the folder, by this process or by any
// other, queues an event, and SyncListings() applies the queued events before
// listings are used. So a listing used right after SyncListings() says what a
// fresh read of the folder would say: names created, deleted or moved, folders
// that went away or were moved (and all listings below them) are all seen.
// Without inotify (or with the cache switched off) no listing is held and the
// callers read the folders themselves.
#pragma once
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace fakewin {

struct FolderListing {
    std::set<std::string> names;  // every entry but "." and "..", in byte order
    // Names by their folded form (name_case.h): the names Windows takes for one.
    std::unordered_map<std::u32string, std::vector<std::string>> byFolded;
    int watch = -1;  // inotify watch descriptor

    void Add(const std::string& name);
    void Remove(const std::string& name);
};

// Applies the changes queued since the last call. Every public entry point of
// the layer that consults listings calls this first.
void SyncListings();
// The listing of `hostFolder` (a path without trailing '/'), made now if none
// is held; null when the folder cannot be listed or watched, or the cache is
// off. Valid until the next SyncListings() or ForgetListings().
const FolderListing* ListingOf(const std::string& hostFolder);
// Drops every listing and the watches (Reset, or the cache switched off).
void ForgetListings();
// Holds listings from now on, or drops them and holds none (FastPaths).
void SetListingCache(bool on);

}  // namespace fakewin
