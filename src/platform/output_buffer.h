// Standard output as every real host buffers it when it is no device: text
// is collected and written out in large pieces, so that a listing of a
// million records costs few system calls. The host gives the call that
// writes to its standard output.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace orbcull::platform {

struct OutputBuffer {
  static constexpr size_t kSize = 64 * 1024;

  // Allocated with the platform, once.
  std::unique_ptr<char[]> bytes = std::make_unique<char[]>(kSize);
  size_t used = 0;

  // Collects `text`; what no longer fits goes out first, and a text as
  // large as the buffer goes out at once. `write` takes a string_view.
  template <typename Write>
  void Append(std::string_view text, Write&& write) {
    if (text.size() > kSize - used) Flush(write);
    if (text.size() >= kSize) {
      write(text);
      return;
    }
    std::memcpy(bytes.get() + used, text.data(), text.size());
    used += text.size();
  }

  // Writes out what is collected.
  template <typename Write>
  void Flush(Write&& write) {
    if (used == 0) return;
    write(std::string_view(bytes.get(), used));
    used = 0;
  }
};

}  // namespace orbcull::platform
