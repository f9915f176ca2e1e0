// Copies a stored entry to put_output in pieces of up to STORED_CHUNK bytes,
// the first piece cut so that every later read starts at an archive offset
// that is a multiple of STORED_CHUNK.
#include <cstdio>
#include <cstdlib>

#include "archive/archive.h"
#include "decode/decode.h"
#include "driver/driver.h"

namespace zalx {

namespace {

std::uint8_t* stored_buffer = nullptr;

}  // namespace

void copy_stored() {
  stored_buffer = static_cast<std::uint8_t*>(alloc_checked(STORED_CHUNK));
  std::int64_t position = std::ftell(archive_file);
  show_progress();
  std::int32_t piece = STORED_CHUNK - static_cast<std::int32_t>(position % STORED_CHUNK);
  if (entry_header.compressed_size <= piece) piece = entry_header.compressed_size;
  while (entry_header.compressed_size > 0) {
    if (std::fread(stored_buffer, 1, static_cast<std::size_t>(piece), archive_file) !=
        static_cast<std::size_t>(piece))
      fatal("Can't read file or unexpected end of file", "");
    show_progress();
    entry_header.compressed_size -= piece;
    put_output(stored_buffer, static_cast<std::size_t>(piece));
    piece = entry_header.compressed_size <= STORED_CHUNK ? entry_header.compressed_size
                                                         : STORED_CHUNK;
  }
  std::free(stored_buffer);
  stored_buffer = nullptr;
}

void release_decode_buffers() {
  std::free(stored_buffer);
  stored_buffer = nullptr;
  std::free(window);
  window = nullptr;
}

}  // namespace zalx
