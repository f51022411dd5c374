// Loads tyvtool-writers.so at the first use of a writer in it.
#include "tools/tyvtool/writers.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tyvtool {

namespace {

struct Loaded {
  const Writers* writers = nullptr;
  std::string why;
};

using Entry = const Writers* (*)();

// Why a module must not be loaded: its code runs as the user, so one that
// someone else could have put or changed there (a program copied into a
// shared folder such as /tmp) is refused. Empty when it is fit.
std::string unsafe(const std::filesystem::path& module) {
  struct stat file {};
  struct stat folder {};
  if (::stat(module.c_str(), &file) != 0 || ::stat(module.parent_path().c_str(), &folder) != 0)
    return std::string("cannot be examined: ") + std::strerror(errno);
  if (file.st_uid != 0 && file.st_uid != ::geteuid()) return "belongs to another user";
  if ((file.st_mode & S_IWOTH) != 0) return "can be written by every user";
  if ((folder.st_mode & S_IWOTH) != 0 && (folder.st_mode & S_ISVTX) == 0)
    return "lies in a folder every user can write to";
  return {};
}

Loaded checked(Entry entry, const std::string& where) {
  Loaded l;
  const Writers* w = entry();
  if (w == nullptr || std::strcmp(w->version, TYRVEN_VERSION) != 0 || w->layout != kWritersLayout) {
    l.why = where + " belongs to another build of tyvtool (" + (w ? w->version : "?") + "); reinstall tyvtool";
  } else {
    l.writers = w;
  }
  return l;
}

Loaded load() {
  if (void* linked = ::dlsym(RTLD_DEFAULT, "tyvtool_writers"))
    return checked(reinterpret_cast<Entry>(linked), "the program");
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {nullptr, std::string(kWritersModule) + " cannot be looked for: /proc/self/exe: " + ec.message()};
  const std::vector<std::filesystem::path> places = {
      program.parent_path(), (program.parent_path() / TYVTOOL_WRITERS_FROM_PROGRAM).lexically_normal()};
  for (const std::filesystem::path& place : places) {
    const std::filesystem::path module = place / kWritersModule;
    if (!std::filesystem::exists(module, ec)) continue;
    if (const std::string why = unsafe(module); !why.empty())
      return {nullptr, module.string() + " is not loaded: it " + why};
    // Every symbol bound now: a module that does not fit fails here, not
    // halfway through a file.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      return {nullptr, module.string() + " cannot be loaded: " + (reason ? reason : "?")};
    }
    void* entry = ::dlsym(handle, "tyvtool_writers");
    if (entry == nullptr) return {nullptr, module.string() + " is not tyvtool's writers module"};
    return checked(reinterpret_cast<Entry>(entry), module.string());
  }
  return {nullptr, std::string("the writers of HDF5, NWB, workbooks and plots are not installed: no ") +
                       kWritersModule + " in " + places[0].string() + " or " + places[1].string()};
}

}  // namespace

const Writers* writers(std::string& why) {
  static const Loaded loaded = load();
  if (loaded.writers == nullptr) why = loaded.why;
  return loaded.writers;
}

}  // namespace tyvtool
