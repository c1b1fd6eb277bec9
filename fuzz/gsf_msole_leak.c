/* A leak inside libgsf, not in our reader: gsf_infile_msole_new follows the left and right
 * links of the root directory entry as well, reads the entries they name with no parent, and
 * never frees them, so the g_object_unref below leaves one entry (and its names) behind. The
 * directory here is the smallest that shows it: a root whose right link names a stream.
 * Build: cc gsf_msole_leak.c $(pkg-config --cflags --libs libgsf-1) -fsanitize=address
 * Run with ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 to see the whole stack. */
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>
#include <string.h>

static void put32(guint8* p, guint32 v) { for (int i = 0; i < 4; i++) p[i] = (guint8)(v >> (8 * i)); }

static void entry(guint8* e, const char* name, guint8 type, guint32 right) {
  for (int i = 0; name[i]; i++) e[2 * i] = (guint8)name[i];      /* UTF-16LE name */
  e[64] = (guint8)(2 * strlen(name) + 2), e[66] = type, e[67] = 1; /* length, type, black */
  put32(e + 68, 0xFFFFFFFF), put32(e + 72, right), put32(e + 76, 0xFFFFFFFF); /* links */
  put32(e + 116, 0xFFFFFFFE);                                    /* no data, size 0 */
}

int main(void) {
  static guint8 f[512 * 3];  /* header, one FAT sector, one directory sector */
  memset(f + 76, 0xFF, 512 - 76), memset(f + 512, 0xFF, 512);
  memcpy(f, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  f[24] = 0x3E, f[26] = 3, f[28] = 0xFE, f[29] = 0xFF, f[30] = 9, f[32] = 6;
  put32(f + 44, 1), put32(f + 48, 1), put32(f + 56, 4096);       /* 1 FAT sector, dir at 1 */
  put32(f + 60, 0xFFFFFFFE), put32(f + 68, 0xFFFFFFFE), put32(f + 76, 0); /* FAT at sector 0 */
  put32(f + 512, 0xFFFFFFFD), put32(f + 516, 0xFFFFFFFE);        /* FAT: itself, directory */
  entry(f + 1024, "Root Entry", 5, 1);                           /* root, right link -> 1 */
  entry(f + 1024 + 128, "Workbook", 2, 0xFFFFFFFF);
  gsf_init();
  GsfInput* in = gsf_input_memory_new(f, sizeof f, FALSE);
  GsfInfile* ole = gsf_infile_msole_new(in, NULL);
  if (ole) g_object_unref(ole);
  g_object_unref(in);
  return ole ? 0 : 1;
}
