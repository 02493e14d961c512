/* vlk_file: encrypts or decrypts one file through libvexlor's C interface.
 *
 *   VLK_PHRASE=... vlk_file -e [-i ITERATIONS] IN OUT
 *   VLK_PHRASE=... vlk_file -d IN OUT
 *
 * The pass phrase comes from the environment to keep the example short; a
 * real program asks for it.  OUT appears only complete and on the disk (a
 * temporary file beside it is synced and renamed); an existing OUT is
 * replaced.  -i sets the key derivation's iteration count of a new
 * container (0, the default, calibrates it as the program does). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vexlor/vexlor.h>

static int usage(void) {
  fprintf(stderr, "usage: VLK_PHRASE=... vlk_file -e [-i ITERATIONS] IN OUT\n"
                  "       VLK_PHRASE=... vlk_file -d IN OUT\n");
  return 2;
}

int main(int argc, char** argv) {
  vlk_options options;
  vlk_options_init(&options);
  if (argc < 4) return usage();
  const int encrypt = strcmp(argv[1], "-e") == 0;
  if (!encrypt && strcmp(argv[1], "-d") != 0) return usage();
  int arg = 2;
  if (encrypt && strcmp(argv[arg], "-i") == 0) {
    if (argc != 6) return usage();
    options.iterations = (uint32_t)strtoul(argv[arg + 1], NULL, 10);
    arg += 2;
  }
  if (argc != arg + 2) return usage();

  const char* phrase = getenv("VLK_PHRASE");
  if (phrase == NULL || phrase[0] == '\0') {
    fprintf(stderr, "vlk_file: set VLK_PHRASE to the pass phrase\n");
    return 2;
  }
  const char* in = argv[arg];
  const char* out = argv[arg + 1];
  const int code = encrypt
      ? vlk_encrypt_file(in, out, phrase, strlen(phrase), &options, VLK_REPLACE)
      : vlk_decrypt_file(in, out, phrase, strlen(phrase), &options, VLK_REPLACE);
  if (code != VLK_OK) {
    fprintf(stderr, "vlk_file: %s: %s\n", in, vlk_strerror(code));
    return 1;
  }
  return 0;
}
