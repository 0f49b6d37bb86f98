#pragma once
// CQVDBBuffer: the growable byte buffer into which HTTP replies and file
// data are collected. Callers write into the room GetAppendBuffer gives and
// then advance `length` themselves. Sizes stay within what the engine
// allocator takes (int); larger requests are refused.
namespace _tamor_framework {

class CQVDBBuffer {
public:
    CQVDBBuffer() : data(nullptr), capacity(0), length(0) {}
    ~CQVDBBuffer() { Release(); }
    // The buffer owns its block.
    CQVDBBuffer(const CQVDBBuffer&) = delete;
    CQVDBBuffer& operator=(const CQVDBBuffer&) = delete;

    // Ensures a capacity of at least n bytes without keeping the contents
    // (a block that is too small is freed first) and sets the length to 0.
    // 1, or 0 with the buffer empty when the block cannot be had.
    int Allocate(unsigned int n);
    // Allocate, answering the data pointer (null on failure).
    unsigned char* Reserve(unsigned int n);
    // Room for n more bytes after the used length: the block grows to
    // length + n + extra bytes when too small, keeping the used bytes. Null
    // for n = 0 or when the block cannot be had (the buffer is then as it
    // was).
    unsigned char* GetAppendBuffer(unsigned int n, unsigned int extra);

    unsigned char* GetData() const { return data; }
    unsigned int GetCapacity() const { return capacity; }
    unsigned int GetLength() const { return length; }
    // Frees the block and zeroes all three fields.
    void Release();

    unsigned char* data;
    unsigned int capacity;
    unsigned int length;
};

}  // namespace _tamor_framework
