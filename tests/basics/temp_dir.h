// A temporary directory for one test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorin {

class TempDir {
 public:
  // mkdtemp replaces the six X's in tmpl and creates the directory; path_ copies the result before
  // tmpl goes out of scope.
  TempDir() {
    char tmpl[] = "/tmp/quorin_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // remove_all also deletes everything Write put under path_.
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& text) const {
    std::string p = path_ + "/" + name;
    // An ofstream opened for output truncates, so Write replaces any earlier content.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    // A file that cannot be opened reads back as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

}  // namespace quorin
