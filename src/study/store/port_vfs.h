#pragma once
// The file system the store opens its database through: the system's own
// (SQLite's default), each of its file operations asking the port's file
// faults first (port/file_faults.h), so that a test can fail SQLite's Nth
// open, write, sync or lock as it fails the port's.

namespace sweep {

// Its name for sqlite3_open_v2, registered on the first call.
const char* portVfsName();

}  // namespace sweep
