// Which devices a folder stands on: the tracing that keeps saved files off the drives being
// searched. A file system is followed down to the block devices and image files under it
// (partitions, device mapper and md layers, loop devices, and what the mount table names for
// file systems without a block device of their own, such as btrfs and FUSE mounts).
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

// Where the block devices are described ("/sys/dev/block"); tests point it at a tree of their
// own (empty restores the default).
void SetSysDevBlockDir(const std::string& Dir);
// The mount table ("/proc/self/mountinfo"); tests point it at a file of their own (empty
// restores the default).
void SetMountInfoFile(const std::string& File);

// What a searched drive stands on: its block device number, or the image file's identity.
struct TSourceIdentity {
  std::set<dev_t> Devices;                    // st_rdev of searched block devices
  std::set<std::pair<dev_t, ino_t>> Files;    // st_dev and st_ino of searched image files
};
// The identities of the drives (drive texts as the search keeps them: "C:", "0").
TSourceIdentity SourceIdentities(const std::vector<std::string>& Drives);
// True when a file system on device Dev lies on a searched source: the device itself, the whole
// disk that it is a partition of, a device it is built on (device mapper, md), the image file
// behind a loop device, or the device or image file that the mount table names for Dev (btrfs,
// FUSE file systems such as ntfs-3g).
bool OnSearchedSource(dev_t Dev, const TSourceIdentity& Sources);
// True when the folder is on a network file system (NFS, SMB/CIFS, AFS, Ceph, ...).
bool IsNetworkFolder(int DirFd, const std::string& Path);

