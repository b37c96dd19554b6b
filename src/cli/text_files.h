// The text file of a run: the stream an import reads (a file, standard input,
// compressed or not) and the stream an export writes (a file, written beside
// its name and renamed over it once complete; standard output; a device; a
// compressed file). Errors come back as values; the run words the messages.
#pragma once

#include <memory>
#include <string>

#include "base/byte_stream.h"
#include "base/messages.h"

namespace orvane {

// Opens the text an import reads: "-" is standard input. Compressed data is
// recognised by its first bytes; data that is not text is refused
// (STREAM_NOT_TEXT).
OpenedSource open_import_text(const std::string& name, const StopFlag* stop);

// True when something (a file, a directory, even a dangling link) stands under
// this name, or when that cannot be told: nothing may be created over it.
bool file_is_present(const std::string& name);

struct TextOutput {
  std::unique_ptr<ByteSink> sink;
  std::string temp_name;   // the file being written, when it replaces `final_name` at the end
  std::string final_name;
  bool standard_output = false;
};

// Opens the text an export writes. "-" is standard output. Without `append`, a
// regular file (or a name not taken yet) is written to a temporary file in its
// directory, with the permissions of the file it replaces; a device or a pipe
// is written directly. A name ending in .gz, .bz2, .xz or .zst is compressed;
// appending adds a new member. Fills `output`, or returns the error.
StreamError open_export_text(const std::string& name, bool append, const StopFlag* stop, TextOutput& output);

// Finishes the exported text. When `complete`, the text is flushed to the disk
// and a temporary file takes its final name; otherwise a temporary file is
// removed (the old file stays as it was). Returns the first error.
StreamError finish_export_text(TextOutput& output, bool complete);

}  // namespace orvane
