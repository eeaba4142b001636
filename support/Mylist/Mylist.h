// Mylist: line lists and file streams. TStringList holds the lines of a text
// file; TFileStream reads and writes it. Every failure raises Excpt with one
// of the texts "OpenError", "CreateError", "ReadError", "WriteError",
// "Line too long", "ListIndexError".
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Platform.h"
#include "support/CountedString.h"

namespace kld {

class TStream {
 public:
  virtual ~TStream() = default;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int32_t Seek(int32_t offset, int origin) = 0;
};

// Nothing for a count of 0; otherwise one Write, "WriteError" unless all of
// it was written.
void WriteAll(TStream& stream, const void* buffer, int32_t count);

class THandleStream : public TStream {
 public:
  THandleStream(Platform& platform, FileHandle handle)
      : platform_(platform), handle_(handle) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int origin) override;
  FileHandle Handle() const { return handle_; }

 protected:
  Platform& platform_;
  FileHandle handle_;
};

class TFileStream : public THandleStream {
 public:
  static constexpr int kCreate = -1;
  // kCreate creates or truncates (FileCreateHandle, "CreateError"); any other
  // mode opens with that DOS access mode (FileOpenHandle, "OpenError").
  TFileStream(Platform& platform, const CountedString& path, int mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
};

// Array of 32-bit entries; capacity grows by 4, 8, then 16; above 16380
// entries "ListIndexError".
class TList {
 public:
  static constexpr int32_t kMaxCapacity = 16380;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t Capacity() const { return capacity_; }
  void* Get(int32_t index) const;
  void Put(int32_t index, void* item);
  int32_t Add(void* item);
  void Insert(int32_t index, void* item);
  void Delete(int32_t index);
  void Clear();

 private:
  void Grow();
  std::vector<void*> items_;
  int32_t capacity_ = 0;
};

class TPersistent {
 public:
  virtual ~TPersistent() = default;
};

class TStrings : public TPersistent {
 public:
  virtual CountedString Get(int32_t index) const = 0;
  virtual int32_t Count() const = 0;
  virtual void Put(int32_t index, const CountedString& text) = 0;
  virtual int32_t Add(const CountedString& text) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t index) = 0;
  virtual void Insert(int32_t index, const CountedString& text) = 0;
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream);
  // False after a load that did not take the whole text: a line longer
  // than 255 bytes, or text behind a NUL or ^Z. Such a list must not be
  // saved over the file it came from.
  bool LoadedWhole() const { return loadedWhole_; }

 protected:
  bool loadedWhole_ = true;
};

class TStringList : public TStrings {
 public:
  TStringList() = default;
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  CountedString Get(int32_t index) const override;
  int32_t Count() const override;
  void Put(int32_t index, const CountedString& text) override;
  int32_t Add(const CountedString& text) override;
  void Clear() override;
  void Delete(int32_t index) override;
  void Insert(int32_t index, const CountedString& text) override;

  // Read mode (DOS access mode 0); the stream is destroyed on every path.
  void LoadFromFile(Platform& platform, const CountedString& path);
  // Create mode: creates or truncates the file.
  void SaveToFile(Platform& platform, const CountedString& path);
  // Saves beside the file ("path" with its last character replaced by "$"),
  // then replaces the file with it in one step, so that a failed save
  // leaves the old file whole. A list not loaded whole raises "ReadError"
  // and leaves the file as it is.
  void SaveToFileReplacing(Platform& platform, const CountedString& path);

 private:
  TList lines_;  // each entry owns a heap block holding one line
};

}  // namespace kld
