/*
 * Wraps SQLite's default file system so that chosen operations can be made to fail. SQLite calls
 * in with the outer file, and the call is forwarded with the default file system's own file object
 * lying behind it. Operations that open, change, sync or lock a file ask fileFault() first and, on
 * a non-zero answer, return an SQLite error code without reaching the real file; reads and queries
 * go straight through. portVfsName() has to run before any open by this name, because it sets the
 * defaultVfs that the forwarding relies on.
 */
#include "study/store/port_vfs.h"

#include <sqlite3.h>

#include <mutex>
#include <string_view>

#include "port/file_faults.h"

namespace sweep {
namespace {

using tssim::port::FileOperation;

// Our file: the default file system's, which follows it in memory.
struct PortFile {
  // Has to stay the first member: SQLite reads pMethods through the same pointer that portFile()
  // casts back to a PortFile.
  sqlite3_file base;
  // Points at the first byte past this struct. With 8-byte pointers PortFile takes 8 bytes, so the
  // real file starts at offset 8, in room that szOsFile makes SQLite allocate.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

PortFile* portFile(sqlite3_file* f) {
  return reinterpret_cast<PortFile*>(f);
}
sqlite3_file* realOf(sqlite3_file* f) {
  return portFile(f)->real();
}
const sqlite3_io_methods& methodsOf(sqlite3_file* f) {
  return *realOf(f)->pMethods;
}

// Written once, before portVfs is registered, and only read afterwards, so the functions below use
// it without a lock.
sqlite3_vfs* defaultVfs = nullptr;

// Drops the fault's own value; each caller returns the SQLite code that fits its operation.
bool fails(FileOperation operation) {
  return tssim::port::fileFault(operation) != 0;
}

// Closes only the inner file: PortFile holds no resource of its own, and its memory belongs to
// SQLite.
int portClose(sqlite3_file* f) {
  return methodsOf(f).xClose(realOf(f));
}
int portRead(sqlite3_file* f, void* buffer, int size, sqlite3_int64 at) {
  return methodsOf(f).xRead(realOf(f), buffer, size, at);
}
int portWrite(sqlite3_file* f, const void* buffer, int size, sqlite3_int64 at) {
  if (fails(FileOperation::kWrite)) return SQLITE_IOERR_WRITE;
  return methodsOf(f).xWrite(realOf(f), buffer, size, at);
}
// Counts as a write for the faults, so truncations and writes advance the same kind of operation.
int portTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (fails(FileOperation::kWrite)) return SQLITE_IOERR_TRUNCATE;
  return methodsOf(f).xTruncate(realOf(f), size);
}
int portSync(sqlite3_file* f, int flags) {
  if (fails(FileOperation::kFlush)) return SQLITE_IOERR_FSYNC;
  return methodsOf(f).xSync(realOf(f), flags);
}
int portFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return methodsOf(f).xFileSize(realOf(f), size);
}
int portLock(sqlite3_file* f, int level) {
  if (fails(FileOperation::kLock)) return SQLITE_IOERR_LOCK;
  return methodsOf(f).xLock(realOf(f), level);
}
int portUnlock(sqlite3_file* f, int level) {
  return methodsOf(f).xUnlock(realOf(f), level);
}
int portCheckReservedLock(sqlite3_file* f, int* out) {
  return methodsOf(f).xCheckReservedLock(realOf(f), out);
}
int portFileControl(sqlite3_file* f, int op, void* arg) {
  return methodsOf(f).xFileControl(realOf(f), op, arg);
}
int portSectorSize(sqlite3_file* f) {
  return methodsOf(f).xSectorSize(realOf(f));
}
int portDeviceCharacteristics(sqlite3_file* f) {
  return methodsOf(f).xDeviceCharacteristics(realOf(f));
}
int portShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** at) {
  // With extend zero SQLite only asks for a region that already exists; otherwise the
  // shared-memory file may grow, which is treated as a write.
  if (extend != 0 && fails(FileOperation::kWrite)) return SQLITE_IOERR_SHMMAP;
  return methodsOf(f).xShmMap(realOf(f), region, size, extend, at);
}
int portShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return methodsOf(f).xShmLock(realOf(f), offset, n, flags);
}
void portShmBarrier(sqlite3_file* f) {
  methodsOf(f).xShmBarrier(realOf(f));
}
int portShmUnmap(sqlite3_file* f, int remove) {
  return methodsOf(f).xShmUnmap(realOf(f), remove);
}
int portFetch(sqlite3_file* f, sqlite3_int64 at, int size, void** p) {
  return methodsOf(f).xFetch(realOf(f), at, size, p);
}
int portUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  return methodsOf(f).xUnfetch(realOf(f), at, p);
}

// Filled by position, so the order has to be that of sqlite3_io_methods. The leading 3 is the
// interface version, which tells SQLite that the shared-memory and fetch entries are present.
const sqlite3_io_methods kMethods = {
    3,
    portClose,
    portRead,
    portWrite,
    portTruncate,
    portSync,
    portFileSize,
    portLock,
    portUnlock,
    portCheckReservedLock,
    portFileControl,
    portSectorSize,
    portDeviceCharacteristics,
    portShmMap,
    portShmLock,
    portShmBarrier,
    portShmUnmap,
    portFetch,
    portUnfetch,
};

int portOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  f->pMethods = nullptr;  // closed by no one when the open fails
  // SQLite passes a null name for a temporary file; the fault check then gets an empty one.
  if (tssim::port::fileFault(FileOperation::kOpen, name != nullptr ? name : "") != 0) {
    return SQLITE_CANTOPEN;
  }
  // Hands over defaultVfs rather than the argument, which is portVfs, since the default's
  // functions expect their own object.
  const int rc = defaultVfs->xOpen(defaultVfs, name, realOf(f), flags, outFlags);
  if (rc != SQLITE_OK) return rc;
  // The default file's methods are those of version 3, as ours are.
  f->pMethods = realOf(f)->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}

int portDelete(sqlite3_vfs*, const char* name, int syncDir) {
  if (fails(FileOperation::kWrite)) return SQLITE_IOERR_DELETE;
  return defaultVfs->xDelete(defaultVfs, name, syncDir);
}
int portAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return defaultVfs->xAccess(defaultVfs, name, flags, out);
}
int portFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return defaultVfs->xFullPathname(defaultVfs, name, size, out);
}
void* portDlOpen(sqlite3_vfs*, const char* name) {
  return defaultVfs->xDlOpen(defaultVfs, name);
}
void portDlError(sqlite3_vfs*, int size, char* out) {
  defaultVfs->xDlError(defaultVfs, size, out);
}
// Takes the library handle and symbol name, and returns a pointer to a function without parameters
// or result.
void (*portDlSym(sqlite3_vfs*, void* handle, const char* name))(void) {
  return defaultVfs->xDlSym(defaultVfs, handle, name);
}
void portDlClose(sqlite3_vfs*, void* handle) {
  defaultVfs->xDlClose(defaultVfs, handle);
}
int portRandomness(sqlite3_vfs*, int size, char* out) {
  return defaultVfs->xRandomness(defaultVfs, size, out);
}
int portSleep(sqlite3_vfs*, int micros) {
  return defaultVfs->xSleep(defaultVfs, micros);
}
int portCurrentTime(sqlite3_vfs*, double* out) {
  return defaultVfs->xCurrentTime(defaultVfs, out);
}
int portGetLastError(sqlite3_vfs*, int size, char* out) {
  return defaultVfs->xGetLastError(defaultVfs, size, out);
}
int portCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return defaultVfs->xCurrentTimeInt64(defaultVfs, out);
}

// Static because SQLite keeps the pointer after registration instead of copying the struct.
sqlite3_vfs portVfs{};

}  // namespace

const char* portVfsName() {
  static std::once_flag registered;
  // Threads that arrive together wait here until the registration is complete.
  std::call_once(registered, [] {
    defaultVfs = sqlite3_vfs_find(nullptr);
    // Version 2 is what adds xCurrentTimeInt64; the system-call entries of version 3 are not
    // offered.
    portVfs.iVersion = 2;
    // Room for both objects: an 8-byte PortFile and a default file of 120 bytes would make 128.
    portVfs.szOsFile = static_cast<int>(sizeof(PortFile)) + defaultVfs->szOsFile;
    portVfs.mxPathname = defaultVfs->mxPathname;
    portVfs.zName = "tssim-port";
    portVfs.xOpen = portOpen;
    portVfs.xDelete = portDelete;
    portVfs.xAccess = portAccess;
    portVfs.xFullPathname = portFullPathname;
    portVfs.xDlOpen = portDlOpen;
    portVfs.xDlError = portDlError;
    portVfs.xDlSym = portDlSym;
    portVfs.xDlClose = portDlClose;
    portVfs.xRandomness = portRandomness;
    portVfs.xSleep = portSleep;
    portVfs.xCurrentTime = portCurrentTime;
    portVfs.xGetLastError = portGetLastError;
    portVfs.xCurrentTimeInt64 = portCurrentTimeInt64;
    // The 0 leaves SQLite's default as it is, so only connections that name this file system go
    // through it.
    sqlite3_vfs_register(&portVfs, 0);
  });
  return portVfs.zName;
}

}  // namespace sweep
