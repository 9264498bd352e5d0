// Where kelvane_snapshot writes an output, without harming what the name
// already is.
//
// A regular file, or a name that does not exist yet, is written under a short
// temporary name in the same directory and renamed over the name once
// complete: a failure or an interrupt leaves the old file as it was and no
// temporary file behind. The new file keeps the old one's permission bits
// and, where the system lets it, its owner and group. A name that leads
// through symbolic links to a regular file replaces that file, and the links
// stay links.
//
// Anything else is opened and written in place, never replaced: standard
// output ("-"), a terminal or other device, a FIFO, a Unix socket (connected
// to). A link to one of the program's standard streams (/dev/stdout) is
// written through that stream, whatever it is. A regular file reached
// through a link that does not name it (another process's deleted file
// under /proc) is written in place too.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace kelvane {

class OutputFile {
 public:
  OutputFile() = default;
  // Discards what was not committed.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` ("-": standard output) for writing. On failure returns
  // false with the reason in *error; nothing was created or changed.
  bool Open(const std::string& path, std::string* error);

  bool isOpen() const { return file_ != nullptr; }
  // Written in place rather than under a temporary name.
  bool inPlace() const { return tempSlot_ < 0; }
  std::FILE* file() const { return file_; }

  // Flushes and closes the output; a replaced file's temporary is then
  // renamed over the name. On failure returns false with the reason, and
  // the temporary is gone.
  bool Commit(std::string* error);
  // Closes the output and removes its temporary, leaving the name as it was.
  void Discard();

 private:
  bool Replace(const std::string& target, const struct stat* old,
               std::string* error);
  bool OpenInPlace(const std::string& path, const struct stat& found,
                   bool truncate, std::string* error);
  bool ConnectSocket(const std::string& path, std::string* error);
  bool WriteThrough(int stream, std::string* error);
  // Takes `fd` as the output's stream, or closes it.
  bool Adopt(int fd, std::string* error);
  void ReleaseTemp();

  std::FILE* file_ = nullptr;
  bool isStdout_ = false;
  int dirFd_ = -1;
  std::string base_;
  int tempSlot_ = -1;
};

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGXFSZ first remove the
// temporary files of open outputs, then end the program as they would have
// (a signal ignored when the program started stays ignored).
void RemoveTemporariesOnSignals();

}  // namespace kelvane
