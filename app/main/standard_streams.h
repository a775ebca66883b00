#pragma once
// Standard input, output and error as a launcher or service may leave them: closed. The
// descriptors 0 to 2 are then the first a file, socket or display connection gets, and a line
// written to standard error would go into it.

namespace quillora::standard_streams {

// Opens each of the descriptors 0 to 2 that isn't open on /dev/null, so none of them is handed
// out later. Called first thing, before anything else opens a descriptor.
void open_missing();

}  // namespace quillora::standard_streams
