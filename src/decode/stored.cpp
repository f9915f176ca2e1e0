// Copies a stored entry to put_output in pieces of up to STORED_CHUNK bytes,
// the first piece cut so that every later piece starts at an archive offset
// that is a multiple of STORED_CHUNK. Each piece ticks the spinner. The
// pieces are read from the file several at a time, which changes nothing
// but the number of reads: a piece that the file cannot fill still ends the
// run before its progress character, after the pieces before it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive/archive.h"
#include "base/messages.h"
#include "decode/decode.h"

namespace zalx {

namespace {

// Pieces read from the file at once: 128 KiB, into a buffer that starts on
// a page (a read into a buffer that does not runs several times slower).
constexpr std::int32_t PIECES_PER_READ = 32;
constexpr std::int32_t STORED_READ_SIZE = STORED_CHUNK * PIECES_PER_READ;
constexpr std::size_t STORED_BUFFER_ALIGNMENT = 4096;

std::uint8_t* stored_buffer = nullptr;
// The block stored_buffer was cut from, to give back.
void* stored_block = nullptr;

[[noreturn]] void read_failed() { fatal(CANT_READ, ""); }

}  // namespace

void release_stored_buffer() {
  if (stored_block == nullptr) return;
  std::free(stored_block);
  stored_block = nullptr;
  stored_buffer = nullptr;
}

void copy_stored() {
  stored_buffer = static_cast<std::uint8_t*>(
      alloc_checked_aligned(STORED_READ_SIZE, STORED_BUFFER_ALIGNMENT, &stored_block));
  std::int64_t position = ::ftello(archive_file);
  // A failed tell would size the first piece beyond the buffer.
  if (position < 0) read_failed();
  show_progress();
  std::int32_t piece = STORED_CHUNK - static_cast<std::int32_t>(position % STORED_CHUNK);
  if (entry_header.compressed_size <= piece) piece = entry_header.compressed_size;

  // Bytes of stored_buffer read and not yet handed on, from `next` on.
  std::size_t held = 0;
  const std::uint8_t* next = stored_buffer;
  while (entry_header.compressed_size > 0) {
    auto want = static_cast<std::size_t>(piece);
    if (held < want) {
      // Reads end on piece boundaries, so bytes are left over only when the
      // file ended; otherwise read this piece and the ones after it.
      if (held != 0) read_failed();
      std::int64_t ask = std::min<std::int64_t>(entry_header.compressed_size,
                                                piece + (PIECES_PER_READ - 1) * STORED_CHUNK);
      held = std::fread(stored_buffer, 1, static_cast<std::size_t>(ask), archive_file);
      next = stored_buffer;
      if (held < want) read_failed();
      // The CRC takes at once every piece of this read that will be handed
      // on: all of them, or those before the one the file cut short.
      std::size_t whole = static_cast<std::size_t>(ask) == held
                              ? held
                              : want + (held - want) / STORED_CHUNK * STORED_CHUNK;
      update_crc(stored_buffer, whole);
    }
    show_progress();
    entry_header.compressed_size -= piece;
    write_output(next, want);
    next += want;
    held -= want;
    piece =
        entry_header.compressed_size <= STORED_CHUNK ? entry_header.compressed_size : STORED_CHUNK;
  }
  release_stored_buffer();
}

}  // namespace zalx
