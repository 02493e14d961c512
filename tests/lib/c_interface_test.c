/* The C interface compiled as C: the header stands alone in a C program,
 * and the calls a C caller makes work from C.  Prints the first failure
 * and exits 1; exits 0 when every check held. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexlor/vexlor.h"

static int failures = 0;

/* A failed check is reported and counted, and the run goes on, so later lines cannot take its
   condition for granted. The do-while makes the macro one statement that works under an if with an
   else. */
#define CHECK(cond)                                                 \
  do {                                                              \
    if (!(cond)) {                                                  \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);    \
      ++failures;                                                   \
    }                                                               \
  } while (0)

static const char phrase[] = "c phrase";

static void oneShotRoundTrip(size_t size) {
  /* The extra byte keeps the request above zero for size 0, where malloc may return NULL. */
  unsigned char* plain = malloc(size + 1);
  size_t bound = vlk_encrypt_bound(size);
  unsigned char* container = malloc(bound);
  unsigned char* back = malloc(size + 1);
  size_t n = 0;
  size_t got = 0;
  for (size_t k = 0; k < size; ++k) plain[k] = (unsigned char)(k * 131 + 7);
  CHECK(vlk_encrypt_memory(plain, size, phrase, strlen(phrase), 100, container, bound, &n) == VLK_OK);
  CHECK(n == bound);
  CHECK(vlk_decrypt_memory(container, n, phrase, strlen(phrase), back, size + 1, &got) == VLK_OK);
  CHECK(got == size && memcmp(back, plain, size) == 0);
  CHECK(vlk_test_memory(container, n) == VLK_OK);
  CHECK(vlk_verify_memory(container, n, phrase, strlen(phrase)) == VLK_OK);
  /* The wrong phrase differs only in the case of its first letter. got still holds size from the
     good run, so the 0 checked next must come from this call. */
  CHECK(vlk_decrypt_memory(container, n, "C phrase", 8, back, size + 1, &got) == VLK_ERR_WRONG_PHRASE);
  CHECK(got == 0);
  free(plain);
  free(container);
  free(back);
}

/* Through the incremental calls in pieces of 1000 bytes, into buffers of
 * exactly the bound each call announces. */
static void incrementalRoundTrip(void) {
  /* An enum constant, since C does not take a const variable as the size of a static array. */
  enum { kSize = 65000 };
  static unsigned char plain[kSize];
  static unsigned char container[kSize + 4096];
  static unsigned char back[kSize];
  vlk_options options;
  vlk_encryptor* e = NULL;
  vlk_decryptor* d = NULL;
  size_t length = 0;
  size_t delivered = 0;
  /* Mixing in the high byte makes neighbouring runs of 256 bytes differ: k = 0 gives 0, k = 256
     gives 1. */
  for (size_t k = 0; k < kSize; ++k) plain[k] = (unsigned char)(k ^ (k >> 8));
  vlk_options_init(&options);
  options.iterations = 100;
  CHECK(vlk_encryptor_new(&e, phrase, strlen(phrase), &options) == VLK_OK);
  for (size_t at = 0; at < kSize; at += 1000) {
    size_t out = 0;
    size_t bound = vlk_encrypt_update_bound(e, 1000);
    CHECK(vlk_encrypt_update(e, plain + at, 1000, container + length, bound, &out) == VLK_OK);
    length += out;
  }
  {
    size_t out = 0;
    size_t bound = vlk_encrypt_update_bound(e, 0);
    CHECK(vlk_encrypt_final(e, container + length, bound, &out) == VLK_OK);
    length += out;
  }
  vlk_encryptor_free(e);
  CHECK(length == vlk_encrypt_bound(kSize));

  CHECK(vlk_decryptor_new(&d, phrase, strlen(phrase), NULL) == VLK_OK);
  /* The position advances by what the call took, not by what it was offered. A call that neither
     takes nor delivers anything would repeat forever, so it ends the loop and the checks below
     report the shortfall. */
  for (size_t at = 0; at < length;) {
    size_t piece = length - at < 777 ? length - at : 777;
    size_t used = 0;
    size_t out = 0;
    CHECK(vlk_decrypt_update(d, container + at, piece, &used, back + delivered, kSize - delivered, &out) == VLK_OK);
    at += used;
    delivered += out;
    if (used == 0 && out == 0) break;
  }
  CHECK(vlk_decrypt_final(d) == VLK_OK);
  vlk_decryptor_free(d);
  CHECK(delivered == kSize && memcmp(back, plain, kSize) == 0);
}

int main(void) {
  uint8_t md5[16];
  CHECK(strlen(vlk_version()) >= 5);
  CHECK(vlk_strerror(VLK_ERR_DAMAGED) != NULL && vlk_strerror(12345) != NULL);
  CHECK(vlk_md5("abc", 3, md5) == VLK_OK && md5[0] == 0x90 && md5[15] == 0x72);
  oneShotRoundTrip(0);
  oneShotRoundTrip(1);
  /* One byte more than a block of 30004, so the second block holds a single byte. */
  oneShotRoundTrip(30005);
  incrementalRoundTrip();
  CHECK(vlk_encrypt_memory(NULL, 1, phrase, 1, 100, md5, 16, NULL) == VLK_ERR_BAD_ARGUMENT);
  vlk_encryptor_free(NULL);
  vlk_decryptor_free(NULL);
  if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
  /* The count is not returned itself, because an exit status keeps only its low 8 bits on POSIX
     systems and 256 failures would look like success. */
  return failures == 0 ? 0 : 1;
}
