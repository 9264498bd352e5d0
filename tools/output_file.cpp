#include "tools/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace kelvane {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

// The temporary files that exist now, for the signal handler. A slot's name
// and directory are written before it is armed, and slots are armed and
// disarmed only with the signals blocked, so the handler never sees half a
// record and never removes a name that was already renamed into place.
struct TempSlot {
  volatile sig_atomic_t armed = 0;
  int dirFd = -1;
  // ".kelvane_snapshot.XXXXXX": short, so that any name that fits its
  // directory leaves room for it.
  char name[32] = {};
};
TempSlot gTemps[4];

extern "C" void OnSignal(int sig) {
  for (TempSlot& t : gTemps) {
    if (t.armed) unlinkat(t.dirFd, t.name, 0);
  }
  // The handler was reset to the default on entry (SA_RESETHAND) and the
  // signal stays blocked until it returns: then it ends the program.
  raise(sig);
}

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t set = HandledSignals();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockedSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t old_;
};

bool Fail(std::string* error, int err) {
  *error = std::strerror(err);
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void MakeTempName(char (&name)[32]) {
  static const char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned counter = 0;
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                              (static_cast<unsigned long long>(getpid()) << 20) ^
                              ++counter;
    for (unsigned char& b : bytes) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::strcpy(name, ".kelvane_snapshot.");
  char* p = name + std::strlen(name);
  for (unsigned char b : bytes) *p++ = kLetters[b % (sizeof kLetters - 1)];
  *p = '\0';
}

// A new file gets the mode any new file gets. A replacement gets the old
// file's owner and group where the system allows (always for root), and its
// permission bits; set-user-ID and set-group-ID only with the owner or group
// they were for.
void KeepModeAndOwner(int fd, const struct stat* old) {
  if (!old) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return;
  }
  mode_t mode = old->st_mode & 07777;
  struct stat now;
  if (fstat(fd, &now) != 0) now.st_uid = now.st_gid = static_cast<uid_t>(-1);
  if (now.st_uid != old->st_uid || now.st_gid != old->st_gid) {
    if (fchown(fd, old->st_uid, old->st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0) {
      // Neither: the file stays the writer's own.
    }
    if (fstat(fd, &now) != 0) now.st_uid = now.st_gid = static_cast<uid_t>(-1);
  }
  if (now.st_uid != old->st_uid) mode &= ~S_ISUID;
  if (now.st_gid != old->st_gid) mode &= ~S_ISGID;
  fchmod(fd, mode);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* error) {
  Discard();
  if (path == "-") {
    file_ = stdout;
    isStdout_ = true;
    return true;
  }
  struct stat found;
  if (stat(path.c_str(), &found) != 0) {
    int err = errno;
    struct stat link;
    if (err == ENOENT && lstat(path.c_str(), &link) == 0) {
      // Writing through it would make a file wherever it points.
      *error = "a symbolic link to nothing";
      return false;
    }
    if (err != ENOENT) return Fail(error, err);
    return Replace(path, nullptr, error);
  }
  struct stat link;
  const bool isLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (isLink) {
    // A link to one of the program's own standard streams (/dev/stdout,
    // /dev/fd/2) is written through the stream, as the shell set it up:
    // appending stays appending.
    for (int stream : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
      struct stat opened;
      if (fstat(stream, &opened) == 0 && SameFile(opened, found))
        return WriteThrough(stream, error);
    }
  }
  if (S_ISDIR(found.st_mode)) return Fail(error, EISDIR);
  if (S_ISSOCK(found.st_mode)) return ConnectSocket(path, error);
  if (!S_ISREG(found.st_mode)) return OpenInPlace(path, found, false, error);
  if (!isLink) return Replace(path, &found, error);

  // Links to a regular file: the file they lead to is replaced, when the
  // links lead to it by a name (not /dev/stdout to a deleted file).
  std::string target;
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat there;
  if (!target.empty() && stat(target.c_str(), &there) == 0 &&
      SameFile(there, found)) {
    return Replace(target, &found, error);
  }
  return OpenInPlace(path, found, true, error);
}

bool OutputFile::Replace(const std::string& target, const struct stat* old,
                         std::string* error) {
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : target.substr(0, slash);
  base_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base_.empty()) return Fail(error, EISDIR);
  int slot = 0;
  while (slot < static_cast<int>(std::size(gTemps)) && gTemps[slot].armed)
    ++slot;
  if (slot == static_cast<int>(std::size(gTemps))) return Fail(error, EMFILE);

  dirFd_ = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return Fail(error, errno);
  TempSlot& temp = gTemps[slot];
  int fd = -1;
  int err = 0;
  {
    BlockedSignals blocked;
    for (int attempt = 0; attempt < 100; ++attempt) {
      MakeTempName(temp.name);
      fd = openat(dirFd_, temp.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  0600);
      if (fd >= 0 || errno != EEXIST) break;
    }
    err = errno;
    if (fd >= 0) {
      temp.dirFd = dirFd_;
      temp.armed = 1;
      tempSlot_ = slot;
    }
  }
  if (fd < 0) {
    Discard();
    return Fail(error, err);
  }
  KeepModeAndOwner(fd, old);
  if (Adopt(fd, error)) return true;
  Discard();
  return false;
}

// Opens again what `found` describes, by its name, and makes sure it is the
// same thing: the name may have changed in between.
bool OutputFile::OpenInPlace(const std::string& path, const struct stat& found,
                             bool truncate, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fail(error, errno);
  struct stat now;
  if (fstat(fd, &now) != 0 || !SameFile(now, found)) {
    close(fd);
    *error = "it changed while being opened";
    return false;
  }
  if (truncate && ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    return Fail(error, err);
  }
  return Adopt(fd, error);
}

bool OutputFile::WriteThrough(int stream, std::string* error) {
  int fd = fcntl(stream, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return Fail(error, errno);
  return Adopt(fd, error);
}

bool OutputFile::ConnectSocket(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    return Fail(error, ENAMETOOLONG);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = -1;
  int err = 0;
  for (int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
    fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail(error, errno);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address),
                sizeof address) == 0) {
      break;
    }
    err = errno;
    close(fd);
    fd = -1;
    if (err != EPROTOTYPE) break;
  }
  if (fd < 0) return Fail(error, err);
  return Adopt(fd, error);
}

bool OutputFile::Adopt(int fd, std::string* error) {
  file_ = fdopen(fd, "wb");
  if (file_) return true;
  int err = errno;
  close(fd);
  return Fail(error, err);
}

bool OutputFile::Commit(std::string* error) {
  if (!file_) return Fail(error, EBADF);
  int err = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) err = errno ? errno : EIO;
  if (isStdout_) {
    file_ = nullptr;
    isStdout_ = false;
    return err == 0 || Fail(error, err);
  }
  if (std::fclose(file_) != 0 && err == 0) err = errno;
  file_ = nullptr;
  if (err == 0 && tempSlot_ >= 0) {
    BlockedSignals blocked;
    struct stat now;
    if (fstatat(dirFd_, base_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(now.st_mode)) {
      // Something else took the name while the file was written.
      Discard();
      *error = "it stopped being a regular file while being written";
      return false;
    }
    if (renameat(dirFd_, gTemps[tempSlot_].name, dirFd_, base_.c_str()) == 0) {
      gTemps[tempSlot_].armed = 0;
      tempSlot_ = -1;
    } else {
      err = errno;
    }
  }
  Discard();
  return err == 0 || Fail(error, err);
}

void OutputFile::Discard() {
  if (file_ && !isStdout_) std::fclose(file_);
  file_ = nullptr;
  isStdout_ = false;
  ReleaseTemp();
  if (dirFd_ >= 0) close(dirFd_);
  dirFd_ = -1;
  base_.clear();
}

void OutputFile::ReleaseTemp() {
  if (tempSlot_ < 0) return;
  BlockedSignals blocked;
  unlinkat(dirFd_, gTemps[tempSlot_].name, 0);
  gTemps[tempSlot_].armed = 0;
  tempSlot_ = -1;
}

void RemoveTemporariesOnSignals() {
  struct sigaction action{};
  action.sa_handler = OnSignal;
  action.sa_mask = HandledSignals();
  action.sa_flags = SA_RESETHAND;
  for (int sig : kSignals) {
    struct sigaction was{};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace kelvane
