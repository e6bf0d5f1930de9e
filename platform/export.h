// What libkvplatform.so exports. The library is built with hidden
// visibility; the declarations marked here are its interface to the suite's
// libraries and programs, which all link the one shared copy, so that each
// piece of state the platform keeps (the runtime folder, the desktop's key,
// the loaded SQLite library, the last refusal of a shared-memory object)
// exists once per process.
#pragma once

#define KVPLATFORM_API __attribute__((visibility("default")))
