// The library's only door to device files.
//
// Every open, read, write, seek, close and ioctl that the library makes on a
// tape or generic-SCSI device goes through these functions. Behind them are
// backends (device/backend.h), chosen once per file at its open: by default
// the kernel's system calls; when KRO_VDRIVE names a directory (and the
// process is not set-user-id), tape and generic-SCSI names (nstN, stN, sgN)
// are served by the virtual drives kept there instead.
//
// The functions follow the system calls' contract exactly: a result of -1
// with errno set on failure.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kro::device {

int open(const char *path, int flags);
int close(int fd);
ssize_t read(int fd, void *buf, size_t count);
ssize_t write(int fd, const void *buf, size_t count);
off_t lseek(int fd, off_t offset, int whence);
int ioctl(int fd, unsigned long request, void *arg);

// Device-file attributes, for listing and changing a drive's device files.
int stat(const char *path, struct stat *st);
int chmod(const char *path, mode_t mode);
int chown(const char *path, uid_t owner, gid_t group);

// Names and the kernel's device tree, for finding which node belongs to
// which drive. With virtual drives, their persistent names (/dev/tape) and
// the tree (/sys) are the drive directory's host (vdrive/host.h).
//
// The path a name leads to: a relative name made absolute, "." and ".."
// taken away and every symbolic link on the way followed, as the kernel
// follows them at an open; the path reached whether or not anything is
// there. Empty, with errno ELOOP, for links that lead round in a circle.
// `through_link`, when given, tells whether a link was followed.
std::string resolve(const char *name, bool *through_link = nullptr);
// The entries of a directory of the device tree or of /dev, sorted,
// without "." and "..".
int list_directory(const char *path, std::vector<std::string> &names);
// The text of an attribute file of the device tree.
int read_attribute(const char *path, std::string &text);

// For a process just forked from a threaded one: lets go of every device
// file the parent had open through this layer, without what the drivers do
// at close, so that the child holds no drive of another thread (which would
// keep the drive busy and its close undone until the child ends). The
// parent's files are untouched.
void release_inherited();

// Around the fork of a background process in a threaded caller: from
// hold_for_fork until resume_after_fork, no open or close of this layer
// runs in another thread (those under way are finished first), so none of
// them can be caught half done in the child or undone by the child's copy.
// The parent resumes once the child has released what it inherited; the
// child resumes at once. No lock is held: the child never waits on a thread
// it does not have.
void hold_for_fork();
void resume_after_fork(bool child);

// What the host beneath a virtual drive had to do with a failed call is
// noted in the errors layer (kro::take_failure_detail): each call starts
// without one.

// What the host keeps a virtual drive from doing (its records cannot be
// written, so its tape reads as write-protected), or empty.
std::string host_condition(const char *path);

// A seam for measuring the layer: with a hook installed, every function
// above reports itself to the hook before doing its work. No hook is
// installed by default, which costs each call one well-predicted branch.
// The hook runs in the calling thread and must not call into this layer.
enum class Call { Open, Close, Read, Write, Lseek, Ioctl, Stat, Chmod, Chown };
using Hook = void (*)(Call call);
void set_hook(Hook hook); // nullptr removes it

} // namespace kro::device
