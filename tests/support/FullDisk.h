/*
 * Wraps SQLite's default VFS so that tests can make every write fail with SQLITE_FULL on demand.
 * The constructor copies the default VFS, replaces xOpen and registers the copy as the new
 * default, so only connections opened afterwards go through it; the destructor restores the
 * original. Each opened file is a File header followed by the real file's storage, and every I/O
 * method passes straight to the real file except xWrite, which checks the shared full_ flag first.
 * The object must outlive every connection opened while it was registered, because those files
 * point back to it.
 */
#pragma once
// A disk that fills up on demand: while one of these is full, every write of an SQLite file
// opened in this process fails as a full file system makes it fail (SQLITE_FULL). It wraps
// the default VFS through SQLite's own registration, so the store under test is unchanged.
#include <sqlite3.h>

#include <atomic>

namespace qn::test {

class FullDisk {
 public:
  FullDisk() {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "ombrel-test-full-disk";
    // SQLite allocates this many bytes for each file handle: room for File, followed by the real
    // VFS's handle, which real() finds right after File.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &FullDisk::open;
    // Version 3 lets SQLite call the shared-memory methods and xFetch/xUnfetch, all of which
    // forward() fills in.
    methods_.iVersion = 3;
    // forward fills every method first, and then xWrite is replaced by the checking write.
    forward(methods_);
    methods_.xWrite = &FullDisk::write;
    sqlite3_vfs_register(&vfs_, 1);  // the default for connections opened from now on
  }
  ~FullDisk() {
    // Once the copy is unregistered, the real VFS becomes the default again for connections opened
    // later.
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  // SQLite keeps pointers to vfs_ and methods_, and each file keeps a pointer to this object, so
  // it must not be copied or moved.
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  // full_ is atomic, so one thread may set it while another connection is writing.
  void setFull(bool full) { full_ = full; }

 private:
  // The wrapping file: our methods first, the real file's storage right after.
  struct File {
    sqlite3_file base;
    FullDisk* disk;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };

  static File* as(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* outFlags) {
    auto* disk = static_cast<FullDisk*>(vfs->pAppData);
    File* f = as(file);
    f->disk = disk;
    int rc = disk->base_->xOpen(disk->base_, name, f->real(), flags, outFlags);
    // When the real open fails or leaves no methods, the wrapper's pMethods stays null, so SQLite
    // will not call xClose on it.
    if (rc != SQLITE_OK || !f->real()->pMethods) {
      f->base.pMethods = nullptr;
      return rc;
    }
    f->base.pMethods = &disk->methods_;
    return rc;
  }

  static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File* f = as(file);
    // Only writes fail; reads, truncates, syncs and shared-memory calls still reach the real file.
    if (f->disk->full_) return SQLITE_FULL;
    return f->real()->pMethods->xWrite(f->real(), data, amount, offset);
  }

  // Every method goes to the real file.
  static void forward(sqlite3_io_methods& m) {
    m.xWrite = [](sqlite3_file* g, const void* p, int n, sqlite3_int64 o) {
      return as(g)->real()->pMethods->xWrite(as(g)->real(), p, n, o);
    };
    m.xTruncate = [](sqlite3_file* g, sqlite3_int64 size) {
      return as(g)->real()->pMethods->xTruncate(as(g)->real(), size);
    };
    m.xClose = [](sqlite3_file* g) {
      int rc = as(g)->real()->pMethods->xClose(as(g)->real());
      // After the real file is closed, the wrapper's methods are cleared as well.
      g->pMethods = nullptr;
      return rc;
    };
    m.xRead = [](sqlite3_file* g, void* p, int n, sqlite3_int64 o) {
      return as(g)->real()->pMethods->xRead(as(g)->real(), p, n, o);
    };
    m.xSync = [](sqlite3_file* g, int flags) {
      return as(g)->real()->pMethods->xSync(as(g)->real(), flags);
    };
    m.xFileSize = [](sqlite3_file* g, sqlite3_int64* size) {
      return as(g)->real()->pMethods->xFileSize(as(g)->real(), size);
    };
    m.xLock = [](sqlite3_file* g, int l) {
      return as(g)->real()->pMethods->xLock(as(g)->real(), l);
    };
    m.xUnlock = [](sqlite3_file* g, int l) {
      return as(g)->real()->pMethods->xUnlock(as(g)->real(), l);
    };
    m.xCheckReservedLock = [](sqlite3_file* g, int* out) {
      return as(g)->real()->pMethods->xCheckReservedLock(as(g)->real(), out);
    };
    m.xFileControl = [](sqlite3_file* g, int op, void* arg) {
      return as(g)->real()->pMethods->xFileControl(as(g)->real(), op, arg);
    };
    m.xSectorSize = [](sqlite3_file* g) {
      return as(g)->real()->pMethods->xSectorSize(as(g)->real());
    };
    m.xDeviceCharacteristics = [](sqlite3_file* g) {
      return as(g)->real()->pMethods->xDeviceCharacteristics(as(g)->real());
    };
    m.xShmMap = [](sqlite3_file* g, int region, int size, int extend, void volatile** p) {
      return as(g)->real()->pMethods->xShmMap(as(g)->real(), region, size, extend, p);
    };
    m.xShmLock = [](sqlite3_file* g, int offset, int n, int flags) {
      return as(g)->real()->pMethods->xShmLock(as(g)->real(), offset, n, flags);
    };
    m.xShmBarrier = [](sqlite3_file* g) { as(g)->real()->pMethods->xShmBarrier(as(g)->real()); };
    m.xShmUnmap = [](sqlite3_file* g, int del) {
      return as(g)->real()->pMethods->xShmUnmap(as(g)->real(), del);
    };
    m.xFetch = [](sqlite3_file* g, sqlite3_int64 o, int n, void** p) {
      return as(g)->real()->pMethods->xFetch(as(g)->real(), o, n, p);
    };
    m.xUnfetch = [](sqlite3_file* g, sqlite3_int64 o, void* p) {
      return as(g)->real()->pMethods->xUnfetch(as(g)->real(), o, p);
    };
  }

  sqlite3_vfs* base_ = nullptr;
  // This is the copy SQLite holds after registration; its address has to stay fixed for as long as
  // it is registered.
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  std::atomic<bool> full_{false};
};

}  // namespace qn::test
