/* vexlor.h: the C interface of libvexlor.
 *
 * Reads and writes .vlk containers: a pass phrase turns plain bytes into a
 * container and a container back into exactly those bytes, each block of it
 * released only after both of its digests have been checked.
 *
 * Conventions, for every function below:
 *   - 0 (VLK_OK) is success; every failure is one of the negative codes of
 *     enum vlk_code, named by vlk_strerror().
 *   - A pass phrase is a pointer and a length: any bytes, NUL included.
 *   - The caller owns every buffer.  Nothing is kept beyond a call except in
 *     a handle, and a handle wipes every secret it holds when it is freed.
 *   - No call prints, exits, asks, touches the terminal or installs a
 *     signal handler.  Handles are independent: any number may live at once,
 *     each used by one thread at a time.
 *   - An output buffer that is too small gives VLK_ERR_OUTPUT_TOO_SMALL, and
 *     the call then consumed nothing: call again with more room.
 */
#ifndef VEXLOR_VEXLOR_H_
#define VEXLOR_VEXLOR_H_

#include <stddef.h>
#include <stdint.h>

#if defined(VLK_BUILDING_LIBRARY)
#define VLK_API __attribute__((visibility("default")))
#else
#define VLK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum vlk_code {
  VLK_OK = 0,
  VLK_ERR_BAD_ARGUMENT = -1,        /* a null pointer, a size out of range, an empty phrase to encrypt */
  VLK_ERR_OUTPUT_TOO_SMALL = -2,    /* out_capacity cannot take the result */
  VLK_ERR_NOT_A_CONTAINER = -3,     /* the bytes do not start as a container does */
  VLK_ERR_WRONG_PHRASE = -4,        /* the key material does not verify under this phrase */
  VLK_ERR_DAMAGED = -5,             /* a digest failed: a header, record or block was changed */
  VLK_ERR_TRUNCATED = -6,           /* the container ends before its last block */
  VLK_ERR_UNSUPPORTED_VERSION = -7, /* a container of a format version this library does not read */
  VLK_ERR_OUT_OF_MEMORY = -8,
  VLK_ERR_IO = -9,                  /* a file could not be read, written or put in place */
  VLK_ERR_EXISTS = -10,             /* the output file exists and VLK_REPLACE was not given */
  VLK_ERR_STATE = -11               /* a handle used after it failed or finished */
};

/* "X.Y.Z", the version of the program this library belongs to. */
VLK_API const char* vlk_version(void);
/* A short English description of `code`; never NULL, also for unknown codes. */
VLK_API const char* vlk_strerror(int code);

/* --- one shot ------------------------------------------------------------ */

/* The largest container vlk_encrypt_memory() can make of plain_size bytes
 * (with no stored extension); 0 when that does not fit in a size_t. */
VLK_API size_t vlk_encrypt_bound(size_t plain_size);

/* Encrypts plain_size bytes at `plain` (NULL allowed when plain_size is 0)
 * into `out`.  iterations: the key derivation's count, 0 for the count the
 * program calibrates on this machine.  *out_size: the container's length. */
VLK_API int vlk_encrypt_memory(const void* plain, size_t plain_size,
                               const void* phrase, size_t phrase_size,
                               uint32_t iterations, /* 0: calibrated as the program does */
                               void* out, size_t out_capacity, size_t* out_size);

/* Decrypts a whole container.  The plain text counts only once every block
 * verified: on failure *out_size is 0 and `out` holds no plain text (what
 * was placed there before the failure is overwritten with zero bytes). */
VLK_API int vlk_decrypt_memory(const void* container, size_t container_size,
                               const void* phrase, size_t phrase_size,
                               void* out, size_t out_capacity, size_t* out_size);

/* The keyless test: every outer digest of the container checks. */
VLK_API int vlk_test_memory(const void* container, size_t container_size);
/* The keyed test: the container decrypts and every digest checks; no
 * plain text leaves the call. */
VLK_API int vlk_verify_memory(const void* container, size_t container_size,
                              const void* phrase, size_t phrase_size);

/* A stretch of the plain text that recovery could not deliver. */
typedef struct vlk_range {
  uint64_t offset;
  uint64_t length; /* UINT64_MAX: up to the end, of unknown length */
} vlk_range;

/* Decrypts a damaged container, delivering every block that verifies at its
 * place and zero bytes for each lost one.  Up to lost_capacity lost ranges
 * are stored at `lost` (may be NULL when lost_capacity is 0); *lost_count
 * tells how many there were in all.  VLK_OK when nothing was lost,
 * VLK_ERR_DAMAGED when something was (the output is then complete but for
 * the lost ranges), another code when nothing could be recovered. */
VLK_API int vlk_recover_memory(const void* container, size_t container_size,
                               const void* phrase, size_t phrase_size,
                               void* out, size_t out_capacity, size_t* out_size,
                               vlk_range* lost, size_t lost_capacity, size_t* lost_count);

/* MD5 (16 bytes) and SHA-1 (20 bytes) of `data`. */
VLK_API int vlk_md5(const void* data, size_t size, uint8_t digest[16]);
VLK_API int vlk_sha1(const void* data, size_t size, uint8_t digest[20]);

/* --- incremental ---------------------------------------------------------- */

typedef struct vlk_options {
  uint32_t iterations;          /* 0: calibrated as the program does */
  unsigned threads;             /* 0: follow the usable CPUs; 1: the calling thread only */
  const char* stored_extension; /* the extension the container records, NULL: none */
} vlk_options;

/* Every field to its default. */
VLK_API void vlk_options_init(vlk_options* options);

typedef struct vlk_encryptor vlk_encryptor;
typedef struct vlk_decryptor vlk_decryptor;

/* options may be NULL for the defaults.  *encryptor is NULL on failure. */
VLK_API int vlk_encryptor_new(vlk_encryptor** encryptor, const void* phrase, size_t phrase_size,
                              const vlk_options* options);
/* The most the next vlk_encrypt_update() with in_size bytes, or
 * vlk_encrypt_final() (in_size 0), can write. */
VLK_API size_t vlk_encrypt_update_bound(const vlk_encryptor* encryptor, size_t in_size);
/* Takes all in_size bytes; writes the container bytes they complete. */
VLK_API int vlk_encrypt_update(vlk_encryptor* encryptor, const void* in, size_t in_size,
                               void* out, size_t out_capacity, size_t* out_size);
/* Writes the rest of the container, its last block included. */
VLK_API int vlk_encrypt_final(vlk_encryptor* encryptor, void* out, size_t out_capacity,
                              size_t* out_size);
/* Wipes and frees; NULL is allowed. */
VLK_API void vlk_encryptor_free(vlk_encryptor* encryptor);

VLK_API int vlk_decryptor_new(vlk_decryptor** decryptor, const void* phrase, size_t phrase_size,
                              const vlk_options* options);
/* Takes up to in_size container bytes (*in_used tells how many) and writes
 * up to out_capacity bytes of verified plain text (*out_size).  Call again
 * with the rest of the input, or with in_size 0 to drain what is held. */
VLK_API int vlk_decrypt_update(vlk_decryptor* decryptor, const void* in, size_t in_size,
                               size_t* in_used, void* out, size_t out_capacity, size_t* out_size);
/* VLK_OK once the last block was verified and delivered and nothing
 * follows it; VLK_ERR_TRUNCATED when the container stopped short. */
VLK_API int vlk_decrypt_final(vlk_decryptor* decryptor);
VLK_API void vlk_decryptor_free(vlk_decryptor* decryptor);

/* --- files ------------------------------------------------------------------ */

enum vlk_file_flags {
  VLK_REPLACE = 1 /* an existing output file may be replaced */
};

/* Encrypts or decrypts one file into another.  The output appears under its
 * name only complete and on the disk: it is written to a temporary file
 * beside it, synced and renamed, and a failure leaves no file under the
 * output name (and an existing one as it was). */
VLK_API int vlk_encrypt_file(const char* in_path, const char* out_path, const void* phrase,
                             size_t phrase_size, const vlk_options* options, int flags);
VLK_API int vlk_decrypt_file(const char* in_path, const char* out_path, const void* phrase,
                             size_t phrase_size, const vlk_options* options, int flags);

#ifdef __cplusplus
}
#endif

#endif /* VEXLOR_VEXLOR_H_ */
