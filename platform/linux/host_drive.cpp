#include "platform/host_drive.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/linux/alias_shortage.h"
#include "platform/linux/directory_read.h"
#include "platform/linux/dos_error.h"
#include "platform/linux/file_status.h"
#include "platform/linux/host_listing.h"
#include "platform/linux/listed_subdirectories.h"
#include "platform/linux/monotonic_clock.h"
#include "platform/linux/mount_identity.h"
#include "platform/linux/open_beneath.h"
#include "platform/linux/prefetcher.h"
#include "platform/linux/volume_label.h"

namespace fresh {
namespace {

// Errors that mean a directory on the way is not there (any more), or is not a directory.
bool MeansNotFound(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR || error_number == ELOOP ||
         error_number == EXDEV;
}

// "\\DOS\\UTIL" for {"DOS", "UTIL"}; "" for the root.
std::string KeyOf(const DirPath& dir, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) (key += '\\') += dir[i];
  return key;
}

// Directories found on the way to another, by DOS path; past kKnownLimit the table starts over.
// What it forgets is found again by listing the directories on the way, as a path a user typed
// is. (The subdirectories that a search listed are held apart, as ListedSubdirectories, and are
// never looked up again by DOS name.)
constexpr std::size_t kKnownLimit = 65536;

// What the drive shares with its searches, which may outlive it.
struct HostShared {
  void Remember(std::string key, KnownDirectory directory) {
    if (known.size() >= kKnownLimit) known.clear();
    known.insert_or_assign(std::move(key), std::move(directory));
  }

  // Records the subdirectory `key` (a DOS path) at `host_path`, too deep to be entered.
  void PassBy(const std::string& key, const std::string& host_path) {
    if (passed_by_keys.size() < kKnownLimit && !passed_by_keys.insert(key).second) return;
    if (passed_by++ == 0) first_passed_by = host_path;
  }

  // The subdirectory `dir` down to `depth` names, as the search of its parent listed it.
  std::optional<KnownDirectory> Listed(const DirPath& dir, std::size_t depth) const {
    if (depth == 0) return std::nullopt;
    const auto found = listed.find(KeyOf(dir, depth - 1));
    if (found == listed.end()) return std::nullopt;
    return found->second->Find(dir[depth - 1]);
  }

  // Drops the subdirectories listed in `key` by `which` once nothing is left to look up there.
  void ForgetIfDone(const std::string& key, const ListedSubdirectories* which) {
    const auto found = listed.find(key);
    if (found != listed.end() && found->second.get() == which && which->Done()) {
      listed.erase(found);
    }
  }

  // The host path of `below`, a path below the root ("" for the root itself).
  std::string Absolute(std::string_view below) const {
    return below.empty() ? root_path : JoinHostPath(root_path, below);
  }

  std::unordered_map<std::string, KnownDirectory> known;
  // The subdirectories listed by the last search of each directory (by its DOS path) while any
  // of them is still to be searched. They grow with the directories a walk has found and not
  // yet visited, as the walk's own list of them does.
  std::unordered_map<std::string, std::shared_ptr<ListedSubdirectories>> listed;
  StampMaker stamps;
  DirentBuffer buffer;
  std::string root_path;  // the root's host path, for messages
  // Subdirectories listed as system entries because their DOS path would be too long: how many
  // (each counted once while the set has room), and the host path of the first.
  std::unordered_set<std::string> passed_by_keys;
  std::size_t passed_by = 0;
  std::string first_passed_by;
  // The last directory listed on the way to another, kept while it is unchanged: paths into
  // the same large directory, walked by their DOS names, each find their way in one look, not
  // by listing it again.
  struct {
    std::string key;
    std::optional<FileIdentity> identity;  // none: nothing is kept
    HostListing listing;
  } on_the_way;
};

// The longest DOS path of a directory that can be entered, drive and colon included.
constexpr std::size_t kEnterableLimit = 127;

// A subdirectory named `name` in the directory `key` ("\\A\\B", "" for the root) that cannot be
// entered: "X:" + key + "\\" + name would pass the longest path a change of directory takes.
bool TooDeep(const std::string& key, const std::string& name) {
  return 2 + key.size() + 1 + name.size() > kEnterableLimit;
}

// A directory opened for a search or a check.
struct OpenedDirectory {
  UniqueFd fd;
  std::string key;
  KnownDirectory where;
  bool same_device = false;  // known to lie on the drive's own mount
};

// A search of one host directory: "." and ".." first, then the listing in DOS order, each
// entry taken from the DirectoryRead when Next reaches it.
class HostSearch : public DirectorySearch {
 public:
  HostSearch(std::shared_ptr<HostShared> shared, std::string key, KnownDirectory where,
             std::shared_ptr<DirectoryRead> read)
      : shared_(std::move(shared)),
        key_(std::move(key)),
        where_(std::move(where)),
        read_(std::move(read)) {}
  ~HostSearch() override;

  // `long_names`: the search is a long-name search, whose entries carry their long names.
  void AddDot(const char* name, uint32_t stamp, bool long_names) {
    dots_[dot_count_++] = {name, kDirectory, stamp, 0, long_names ? name : ""};
  }

  uint16_t Next(DosEntry* entry) override;

 private:
  std::shared_ptr<HostShared> shared_;
  std::string key_;
  KnownDirectory where_;
  std::shared_ptr<DirectoryRead> read_;  // none: the directory lists no entries
  std::shared_ptr<ListedSubdirectories>
      listed_;  // the subdirectories handed out, once there is one
  DosEntry dots_[2];
  std::size_t dot_count_ = 0;
  std::size_t next_dot_ = 0;
  std::size_t next_ = 0;
};

HostSearch::~HostSearch() {
  if (listed_ != nullptr) {
    listed_->MarkComplete();
    shared_->ForgetIfDone(key_, listed_.get());
  }
  if (read_ != nullptr) read_->Abandon();  // helpers leave it
}

uint16_t HostSearch::Next(DosEntry* entry) {
  if (next_dot_ < dot_count_) {
    *entry = dots_[next_dot_++];
    return 0;
  }
  const std::size_t size = read_ == nullptr ? 0 : read_->listing().size();
  while (next_ < size) {
    const std::size_t i = next_++;
    const EntryResult& result = read_->Result(i, &shared_->stamps);
    if (result.read == EntryRead::kSkipped) continue;
    if (result.read == EntryRead::kFailed) {
      next_ = size;
      return result.error;
    }
    entry->name.assign(read_->listing().dos_name(i));
    entry->attribute = result.attribute;
    entry->date_time = result.date_time;
    entry->size = result.size;
    // The long name is the host name, which the listing holds: copied once, here.
    if (read_->filter().WantsLongNames()) {
      entry->long_name.assign(read_->listing().host_view(i));
    } else {
      entry->long_name.clear();
    }
    if (entry->attribute & kDirectory) {
      // Long names have the host's limits: nothing is passed by for its depth.
      if (!read_->filter().WantsLongNames() && TooDeep(key_, entry->name)) {
        // Listed beside the directory bit as a system entry, which a walk passes by.
        shared_->PassBy(
            key_ + '\\' + entry->name,
            shared_->Absolute(JoinHostPath(where_.host_path, read_->listing().host_view(i))));
        entry->attribute |= kSystem;
        if (!read_->filter().Accepts(entry->name, entry->attribute)) continue;
        return 0;
      }
      if (listed_ == nullptr) {
        listed_ = std::make_shared<ListedSubdirectories>(where_.host_path);
        shared_->listed.insert_or_assign(key_, listed_);
      }
      listed_->Add(entry->name, read_->listing().host_view(i), entry->date_time);
    }
    return 0;
  }
  return kNoMoreEntries;
}

class HostDrive : public Drive {
 public:
  HostDrive(UniqueFd root, std::string root_path, const MountIdentity& mount, bool labelled,
            HostThreads threads)
      : root_(std::move(root)),
        mount_(mount),
        shared_(std::make_shared<HostShared>()),
        threads_(threads),
        wants_read_ahead_(threads != HostThreads::kOne) {
    shared_->root_path = std::move(root_path);
    if (!labelled) label_ = "";
  }

  uint16_t StartSearch(const DirPath& dir, const SearchFilter& filter,
                       std::unique_ptr<DirectorySearch>* search) override;
  uint16_t CheckDirectory(const DirPath& dir) override;
  std::string VolumeLabel() override;
  std::string HostPath(const DirPath& dir) override;
  std::string TakeNotes() override;

  Prefetcher* TEST_prefetcher() { return read_ahead_.get(); }
  std::size_t TEST_served_ahead() const { return served_ahead_; }

 private:
  // Whether the directory open as `fd` lies on the root's own mount: a bind mount of the same
  // file system has the device of the root but is another mount, and is not to be followed.
  bool OnDriveMount(int fd) const;
  // Notes the host path of `key` for HostPath, when an open of it failed.
  void NoteFailure(const std::string& key, const std::string& host_path);
  uint16_t Open(const DirPath& dir, int flags, OpenedDirectory* opened);
  uint16_t OpenOnce(const DirPath& dir, int flags, OpenedDirectory* opened);
  // The listing of directory `key`, open as `fd`, on the way to one of its subdirectories.
  uint16_t ListOnTheWay(int fd, const std::string& key, const HostListing** listing);
  // On a failure, *reached is the host path (below the root) of the deepest directory on the
  // way that was found, followed by the DOS names of the rest.
  uint16_t Walk(const DirPath& dir, int flags, OpenedDirectory* opened, std::string* reached);
  UniqueFd OpenRoot(int flags);
  int OpenBeneath(const std::string& host_path, int flags, UniqueFd* fd, bool* same_device);

  UniqueFd root_;  // O_PATH
  MountIdentity mount_;
  // The directory whose open failed last, and where on the host it was looked for.
  std::string failed_key_;
  std::string failed_host_path_;
  std::shared_ptr<HostShared> shared_;
  // The directory that the last check opened, kept for a search of it that comes next, as a
  // change of directory and a search of the new one do.
  std::optional<OpenedDirectory> checked_;
  bool try_openat2_ = true;
  std::optional<std::string> label_;
  HostThreads threads_;
  bool wants_read_ahead_;                   // until the first search decides
  std::shared_ptr<Prefetcher> read_ahead_;  // started by the first search
  std::size_t served_ahead_ = 0;            // searches that took what was read ahead
};

// The root itself, with `flags`. Seeing that it exists (O_PATH) takes a copy of the handle held
// since the start: opening "." in it would need the right to search it, which a directory that
// cannot be read may lack, and a change to it must still succeed.
UniqueFd HostDrive::OpenRoot(int flags) {
  if (flags & O_PATH) return UniqueFd(fcntl(root_.get(), F_DUPFD_CLOEXEC, 0));
  return UniqueFd(openat(root_.get(), ".", flags | O_DIRECTORY | O_CLOEXEC));
}

// Opens a path of host names below the root without following a symbolic link or leaving the
// root's file system on the way. Returns 0 or an errno value; *same_device tells whether the
// directory itself is known to lie on the root's file system.
int HostDrive::OpenBeneath(const std::string& host_path, int flags, UniqueFd* fd,
                           bool* same_device) {
  *same_device = false;
  if (host_path.empty()) {
    *fd = OpenRoot(flags);
    *same_device = true;
    return fd->get() < 0 ? errno : 0;
  }
  if (try_openat2_) {
    const int opened = OpenDirectoryBeneath(root_.get(), host_path.c_str(), flags);
    if (opened >= 0) {
      *fd = UniqueFd(opened);
      *same_device = true;  // no mount point crossed, the last one included
      return 0;
    }
    if (OpenBeneathUnsupported(errno)) {
      // Kernels before 5.6 and some sandboxes lack the call; the walk below does its work.
      try_openat2_ = false;
    } else if (errno != EXDEV && errno != EAGAIN) {
      return errno;
    }
    // EXDEV: the path may end at a mount point, which the walk below allows.
  }
  // One component at a time: a mount point may end the path (it lists as empty) but not lie on
  // the way.
  UniqueFd current;
  int at = root_.get();
  for (std::size_t start = 0; start <= host_path.size();) {
    const std::size_t slash = std::min(host_path.find('/', start), host_path.size());
    const std::string name = host_path.substr(start, slash - start);
    const bool last = slash == host_path.size();
    UniqueFd next(
        openat(at, name.c_str(), (last ? flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return errno;
    if (!last && !OnDriveMount(next.get())) return EXDEV;
    current = std::move(next);
    at = current.get();
    start = slash + 1;
  }
  *fd = std::move(current);
  return 0;
}

// Opens `dir` with `flags` (O_RDONLY to list it, O_PATH to see that it exists). Out of
// descriptors, it takes back those of the directories read ahead and tries again.
uint16_t HostDrive::Open(const DirPath& dir, int flags, OpenedDirectory* opened) {
  const int64_t start = MonotonicMicroseconds();
  const uint16_t code = OpenOnce(dir, flags, opened);
  if (read_ahead_) {
    // Path lookups are reads of the walk's too: over a network or FUSE file system they wait.
    read_ahead_->meter()->Note(MonotonicMicroseconds() - start);
  }
  if (code != kTooManyOpenFiles) return code;
  if (read_ahead_ && read_ahead_->GiveBackDescriptors()) {
    return OpenOnce(dir, flags, opened);
  }
  return code;
}

// Opens `dir`: the directory that the last check opened, or a known directory in one call, or
// else by listing the directories on the way.
uint16_t HostDrive::OpenOnce(const DirPath& dir, int flags, OpenedDirectory* opened) {
  for (const std::string& name : dir) {
    if (!IsValidShortName(name)) return kPathNotFound;  // no listing ever gives such a name
  }
  std::string key = KeyOf(dir, dir.size());
  std::optional<OpenedDirectory> checked = std::exchange(checked_, std::nullopt);
  if (checked && checked->key == key && flags == O_RDONLY) {
    *opened = std::move(*checked);
    return 0;
  }
  // A subdirectory that a search listed is the host directory that search saw, or none: a new
  // listing, where a sibling made since may have shifted the aliases, is never asked.
  if (std::optional<KnownDirectory> listed = shared_->Listed(dir, dir.size())) {
    const int failed = OpenBeneath(listed->host_path, flags, &opened->fd, &opened->same_device);
    if (failed != 0) {
      NoteFailure(key, listed->host_path);
      return MeansNotFound(failed) ? kPathNotFound : DosErrorFromErrno(failed);
    }
    opened->key = std::move(key);
    opened->where = std::move(*listed);
    return 0;
  }
  std::string listed_at;  // where a listing last showed it
  if (const auto found = shared_->known.find(key); found != shared_->known.end()) {
    if (OpenBeneath(found->second.host_path, flags, &opened->fd, &opened->same_device) == 0) {
      opened->key = std::move(key);
      opened->where = found->second;
      return 0;
    }
    listed_at = std::move(found->second.host_path);
    shared_->known.erase(found);  // stale: the tree changed since it was listed
  }
  std::string reached;
  const uint16_t code = Walk(dir, flags, opened, &reached);
  if (code != 0) NoteFailure(key, listed_at.empty() ? reached : listed_at);
  return code;
}

void HostDrive::NoteFailure(const std::string& key, const std::string& host_path) {
  failed_key_ = key;
  failed_host_path_ = shared_->Absolute(host_path);
}

bool HostDrive::OnDriveMount(int fd) const {
  MountIdentity identity;
  return MountIdentityOf(fd, &identity) && identity.SameMount(mount_);
}

std::string HostDrive::HostPath(const DirPath& dir) {
  const std::string key = KeyOf(dir, dir.size());
  if (!failed_host_path_.empty() && key == failed_key_) return failed_host_path_;
  std::string path = shared_->root_path;
  std::size_t depth = dir.size();
  for (; depth > 0; --depth) {
    std::optional<KnownDirectory> known = shared_->Listed(dir, depth);
    if (!known) {
      const auto found = shared_->known.find(KeyOf(dir, depth));
      if (found != shared_->known.end()) known = found->second;
    }
    if (known) {
      path = shared_->Absolute(known->host_path);
      break;
    }
  }
  for (; depth < dir.size(); ++depth) path = JoinHostPath(path, dir[depth]);
  return path;
}

std::string HostDrive::TakeNotes() {
  std::string notes;
  if (shared_->passed_by != 0) {
    const std::size_t count = std::exchange(shared_->passed_by, 0);
    shared_->passed_by_keys.clear();
    notes = std::to_string(count) + (count == 1 ? " directory was" : " directories were") +
            " passed by, too deep for a DOS path; the first: " + shared_->first_passed_by;
  }
  // Names that got no DOS name are recorded for the whole process: the first drive asked says so.
  for (const std::string& line : TakeAliasShortageReport()) {
    if (!notes.empty()) notes += '\n';
    notes += line;
  }
  return notes;
}

// Opens `dir` from the deepest directory on the way that is known (or from the root), listing
// each directory below it to find the host name of the next. Components are matched only
// against the DOS names of their directory's listing.
uint16_t HostDrive::Walk(const DirPath& dir, int flags, OpenedDirectory* opened,
                         std::string* reached) {
  std::size_t depth = dir.empty() ? 0 : dir.size() - 1;
  UniqueFd current;
  std::string host_path;
  bool same_device = true;
  const auto fail = [&](uint16_t code, std::size_t from, std::string_view host_name) {
    *reached = host_name.empty() ? host_path : JoinHostPath(host_path, host_name);
    for (std::size_t i = from; i < dir.size(); ++i) *reached = JoinHostPath(*reached, dir[i]);
    return code;
  };
  for (; depth > 0; --depth) {
    const auto found = shared_->known.find(KeyOf(dir, depth));
    if (found == shared_->known.end()) continue;
    if (OpenBeneath(found->second.host_path, O_RDONLY, &current, &same_device) == 0) {
      host_path = found->second.host_path;
      break;
    }
    shared_->known.erase(found);
  }
  if (depth == 0) {
    current = OpenRoot(dir.empty() ? flags : O_RDONLY);
    if (current.get() < 0) return fail(DosErrorFromErrno(errno), 0, "");
    same_device = true;
  }
  for (; depth < dir.size(); ++depth) {
    // Another mount lists as empty.
    if (!same_device && !OnDriveMount(current.get())) return fail(kPathNotFound, depth, "");
    const HostListing* on_the_way;
    if (const uint16_t code = ListOnTheWay(current.get(), KeyOf(dir, depth), &on_the_way);
        code != 0) {
      return fail(code, depth, "");
    }
    const HostListing& listing = *on_the_way;
    const std::size_t match = listing.Find(dir[depth]);
    if (match == listing.size()) return fail(kPathNotFound, depth, "");
    const bool last = depth + 1 == dir.size();
    UniqueFd next(openat(current.get(), listing.host_name(match),
                         (last ? flags : O_RDONLY) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      const uint16_t code = MeansNotFound(errno) ? kPathNotFound : DosErrorFromErrno(errno);
      return fail(code, depth + 1, listing.host_view(match));
    }
    host_path = JoinHostPath(host_path, listing.host_view(match));
    shared_->Remember(KeyOf(dir, depth + 1), KnownDirectory{host_path});
    current = std::move(next);
    same_device = false;
  }
  opened->fd = std::move(current);
  opened->key = KeyOf(dir, dir.size());
  opened->where = KnownDirectory{host_path};
  opened->same_device = same_device;
  return 0;
}

uint16_t HostDrive::ListOnTheWay(int fd, const std::string& key, const HostListing** listing) {
  auto& kept = shared_->on_the_way;
  *listing = &kept.listing;
  struct stat self;
  const bool seen = FileStatus(fd, &self) == 0;
  if (seen && kept.key == key && kept.identity == FileIdentity(self)) return 0;
  kept.identity.reset();
  if (const uint16_t code = kept.listing.Read(fd, &shared_->buffer); code != 0) return code;
  kept.key = key;
  if (seen) kept.identity = FileIdentity(self);
  return 0;
}

uint16_t HostDrive::StartSearch(const DirPath& dir, const SearchFilter& filter,
                                std::unique_ptr<DirectorySearch>* search) {
  OpenedDirectory opened;
  if (const uint16_t code = Open(dir, O_RDONLY, &opened); code != 0) return code;
  // Searched now: its subdirectories are what is pending.
  shared_->known.erase(opened.key);
  if (!dir.empty()) {
    const std::string parent = KeyOf(dir, dir.size() - 1);
    if (const auto found = shared_->listed.find(parent); found != shared_->listed.end()) {
      const std::shared_ptr<ListedSubdirectories> listed = found->second;
      listed->MarkSearched(dir.back());
      shared_->ForgetIfDone(parent, listed.get());
    }
  }
  if (std::exchange(wants_read_ahead_, false)) {
    try {
      Prefetcher::Options options;
      if (threads_ == HostThreads::kTwo) options.width = Prefetcher::Width::kOne;
      read_ahead_ = std::make_shared<Prefetcher>(root_.get(), mount_.device, options);
    } catch (const std::bad_alloc&) {
      read_ahead_.reset();  // no memory for it: one thread does all
    }
  }
  const KnownDirectory& where = opened.where;
  if (filter.WantsLabelOnly()) {  // a host directory holds no label entry
    *search = std::make_unique<HostSearch>(shared_, opened.key, where, nullptr);
    return 0;
  }
  const bool subdirectory = !dir.empty();
  const bool dot = subdirectory && filter.Accepts(".", kDirectory);
  const bool dot_dot = subdirectory && filter.Accepts("..", kDirectory);
  // The search of a walk: it asks for directories, and not for hidden or system entries, which
  // a walk does not descend into. Only its subdirectories are predicted and read ahead.
  const bool walk_search = (filter.mask() & kDirectory) != 0 &&
                           (filter.mask() & (kHidden | kSystem)) == 0 && !filter.WantsLabelOnly();
  const bool walk = read_ahead_ && walk_search;
  if (walk) read_ahead_->Searched();
  const int fd = opened.fd.get();
  uint32_t self_stamp = where.self_stamp;
  if (!where.stamped && (dot || dot_dot)) {
    struct stat self;
    if (const int failed = FileStatus(fd, &self); failed != 0) return DosErrorFromErrno(failed);
    self_stamp = shared_->stamps.Stamp(self.st_mtim);
  }
  // What was read ahead of it, if the directory is still what that reading saw; else it is
  // read now, unless it is a mount point (a bind mount included), whose contents belong to
  // another drive.
  std::shared_ptr<DirectoryRead> read;
  if (walk && subdirectory && (read = read_ahead_->Take(opened.key, filter, fd))) {
    ++served_ahead_;
    if (read->HasUnclaimed()) read_ahead_->Help(read);
  } else if (opened.same_device || OnDriveMount(fd)) {
    std::function<void(const DirectoryRead&)> predict;
    if (walk) predict = read_ahead_->Predictor(opened.key, where.host_path);
    ReadMeter* meter = read_ahead_ ? read_ahead_->meter() : nullptr;
    read = std::make_shared<DirectoryRead>(std::move(opened.fd), filter, std::move(predict), meter);
    if (const uint16_t code = read->ReadNames(&shared_->buffer); code != 0) return code;
    // A small directory is shared only where each entry makes the file system wait.
    if (read_ahead_ && read->HasUnclaimed() &&
        (read->listing().size() >= kSharedFrom || meter->waiting_often())) {
      read_ahead_->Help(read);
    }
  }
  auto host_search = std::make_unique<HostSearch>(shared_, opened.key, where, std::move(read));
  if (dot) host_search->AddDot(".", self_stamp, filter.WantsLongNames());
  // DOS writes both entries when it makes a directory, with the directory's own stamp.
  if (dot_dot) host_search->AddDot("..", self_stamp, filter.WantsLongNames());
  *search = std::move(host_search);
  return 0;
}

uint16_t HostDrive::CheckDirectory(const DirPath& dir) {
  // A check always looks again: what an earlier check left open may have been removed or
  // renamed since, and a change back into it must then fail.
  checked_.reset();
  OpenedDirectory opened;
  uint16_t code = Open(dir, O_RDONLY, &opened);
  if (code == 0) {
    checked_ = std::move(opened);
  } else if (code == kAccessDenied) {
    // It may exist without being readable; seeing that takes no right to list it.
    code = Open(dir, O_PATH, &opened);
  }
  return code;
}

std::string HostDrive::VolumeLabel() {
  if (!label_) label_ = VolumeLabelOfDevice(mount_.device);
  return *label_;
}

}  // namespace

void TEST_WaitForHelpers(Drive& drive) {
  if (Prefetcher* prefetcher = dynamic_cast<HostDrive&>(drive).TEST_prefetcher()) {
    prefetcher->TEST_WaitUntilIdle();
  }
}

std::size_t TEST_DirectoriesServedAhead(Drive& drive) {
  return dynamic_cast<HostDrive&>(drive).TEST_served_ahead();
}

std::unique_ptr<Drive> OpenHostDrive(const std::string& root, std::string* error,
                                     const HostDriveOptions& options) {
  UniqueFd fd(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  MountIdentity mount;
  if (fd.get() < 0 || !MountIdentityOf(fd.get(), &mount)) {
    const int error_number = errno;
    if (error != nullptr) {
      *error =
          root + ": " + (error_number == ENOTDIR ? "not a directory" : std::strerror(error_number));
    }
    return nullptr;
  }
  char resolved[PATH_MAX];
  std::string root_path = realpath(root.c_str(), resolved) != nullptr ? resolved : root;
  return std::make_unique<HostDrive>(std::move(fd), std::move(root_path), mount, options.labelled,
                                     options.threads);
}

}  // namespace fresh
