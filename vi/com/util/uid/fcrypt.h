#pragma once
// The device-identifier cipher: a pair of 32-bit numbers (a user or device
// identifier and a second value) to a 24-digit lower-case hexadecimal text
// and back. The text carries a checksum, so damaged or foreign texts are
// refused. This is obfuscation, not secrecy: nothing relies on it to keep
// the identifier hidden.
//
// The key string, the key addend table and the identifier addend are
// settings, read from "uid_cipher.json" in the resources folder (see
// fcrypt_load_settings) rather than written into the program; every build
// that must read another's texts uses the same file.
//
// Results: a negative value for bad arguments or a bad text (-1 missing
// pointers or too small outputs, -2 bad hexadecimal or checksum mismatch,
// -3 too long input); callers only test for a negative result. Buffers are
// byte buffers; tables and results come from malloc.

namespace _tamor_vi {

// Words of a key table and of the key addend table.
constexpr int kFcryptTableWords = 150;

// Reads the settings from a JSON file: {"key": 1-64 printable ASCII
// characters, "keyAddends": 150 numbers 0..4294967295, "idAddend": one such
// number}. 1 on success; 0 (settings unchanged) for a missing or malformed
// file.
int fcrypt_load_settings(const char* path);

// Reads uid_cipher.json from the resources folder ($TAMOR_RESOURCES, else
// "resources" next to the executable). The cipher calls this by itself on
// first use when nothing was loaded.
int fcrypt_load_default_settings();

// Enciphers (uid, value) into out as 24 hexadecimal digits, a zero byte,
// and zero bytes up to outLen (at most 512 bytes in all). 24, or -1 when no
// key table can be built or out cannot hold the text and its zero byte.
int fcrypt_encode_uid(char* out, int outLen, unsigned uid, int value);

// The pair back from its text: 8, or a negative value with the outputs
// untouched. The identifier comes back modulo 0xFFFFFFFF.
int fcrypt_decode_uid(const char* text, unsigned* uid, int* value);

// A key table of 150 words built from key (free it with free()); null for a
// null or empty key, when the settings are unavailable or memory is out.
int* fcrypt_new_key(const char* key);

// Fills table (150 words) from key. A null table or key, or an empty key,
// is a programming error that stops the process. 1, or 0 when the settings
// (the key addend table) are unavailable.
int __fcrypt_init(int* table, const char* key);

// Encipher or decipher n bytes from src to dst (which may be src). n, or -1
// for a null table, negative n or dstLen < n.
int fcrypt_encrypt(const int* table, const void* src, int n, void* dst, int dstLen);
int fcrypt_decrypt(const int* table, const void* src, int n, void* dst, int dstLen);

// n bytes and their checksum (4 bytes), enciphered into dst: n + 4, or -1
// when dstLen < n + 4.
int fcrypt_seal(const int* table, const void* src, int n, void* dst, int dstLen);

// Deciphers n >= 4 bytes into dst and checks the last four against the
// checksum of the others: n - 4, -2 on a mismatch, -1 for bad arguments.
int fcrypt_open(const int* table, const void* src, int n, void* dst, int dstLen);

// Seals n <= 1,024 bytes and writes them as 2 * (n + 4) lower-case digits
// and a zero byte: the digit count; -3 for n > 1,024, -1 for null arguments
// or outLen <= the digit count, -2 when sealing fails.
int fcrypt_encode_hex(const int* table, const void* src, int n, char* out, int outLen);

// Reads at most 2,056 digits (-3 beyond; -2 for a character that is not a
// digit of either case), in pairs with the high nibble first; a last
// unpaired digit is ignored. The bytes are opened into out, which must hold
// all of them (-1 otherwise): the opened length or the open's failure.
int fcrypt_decode_hex(const int* table, const char* text, void* out, int outLen);

// Decodes text into two little-endian 32-bit words (both set to 0 first):
// 8 when exactly 8 bytes result, else -1.
int fcrypt_decode_pair(const int* table, const char* text, int* first, int* second);

// Sum of the little-endian 16-bit words of the n bytes, plus the last byte
// when n is odd, in 32 bits.
unsigned fcrypt_checksum(const void* data, int n);

}  // namespace _tamor_vi
