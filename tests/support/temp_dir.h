// A scratch directory for unit and end-to-end tests alike.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace zalw {

// A fresh directory from mkdtemp under $TMPDIR (or /tmp), removed with all
// it holds when the object goes. A test that works by relative names asks
// to enter it: it is then the current directory until the object goes.
class temp_dir {
 public:
  enum class where { stay, enter };

  explicit temp_dir(const std::string& label, where choice = where::stay) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zalx-" + label + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    path_ = pattern;
    if (choice == where::enter) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~temp_dir() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  // A path inside path().
  std::string at(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
  std::filesystem::path previous_;  // empty unless entered
};

}  // namespace zalw
