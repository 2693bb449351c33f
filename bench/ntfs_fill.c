/* Fills an unmounted NTFS image for the deleted-file bench through libntfs-3g: FOLDERS folders of
 * FILES files of SIZE bytes each (contents from the path), then deletes every DELETE-th file the
 * way the driver does (name out of the index, record and clusters freed; DELETE 0 deletes none).
 * SIZE 0 writes one line of text into each file instead (kept inside its record, as NTFS keeps
 * small files). GONE, when given, deletes that many whole folders too, spread over the volume
 * (every file, then the folder itself).  Bench use only.
 *   ntfs_fill IMAGE FOLDERS FILES SIZE DELETE [GONE]
 * Build: gcc -O2 -o ntfs_fill ntfs_fill.c $(pkg-config --cflags --libs libntfs-3g) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <ntfs-3g/types.h>
#include <ntfs-3g/volume.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/attrib.h>
#include <ntfs-3g/unistr.h>

static ntfs_inode *create(ntfs_inode *dir, const char *name, mode_t type) {
  ntfschar *u = NULL;
  int len = ntfs_mbstoucs(name, &u);
  if (len <= 0) return NULL;
  ntfs_inode *ni = ntfs_create(dir, const_cpu_to_le32(0), u, (u8)len, type);
  free(u);
  return ni;
}

/* Deletes the file or empty folder at PATH, whose parent folder is DIRPATH, as the mounted driver
 * does: the object is opened first, then its folder; ntfs_delete closes both. */
static int delete_path(ntfs_volume *vol, const char *dirpath, const char *path) {
  ntfs_inode *ni = ntfs_pathname_to_inode(vol, NULL, path);
  ntfs_inode *dir = ni ? ntfs_pathname_to_inode(vol, NULL, dirpath) : NULL;
  ntfschar *u = NULL;
  int len = ntfs_mbstoucs(strrchr(path, '/') + 1, &u);
  int rc = 0;
  if (!ni || !dir || len <= 0) {
    perror(path);
    if (ni) ntfs_inode_close(ni);
    if (dir) ntfs_inode_close(dir);
    rc = 1;
  } else if (ntfs_delete(vol, path, ni, dir, u, (u8)len)) {
    perror(path);
    rc = 1;
  }
  free(u);
  return rc;
}

static void file_name(char *name, size_t n, int text, int f) {
  snprintf(name, n, text ? "note %05d.txt" : "document %05d.dat", f);
}

int main(int argc, char **argv) {
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "usage: ntfs_fill IMAGE FOLDERS FILES SIZE DELETE [GONE]\n");
    return 2;
  }
  const int folders = atoi(argv[2]), files = atoi(argv[3]), every = atoi(argv[5]);
  const int gone = argc == 7 ? atoi(argv[6]) : 0;
  const int text = atoi(argv[4]) == 0;
  ntfs_volume *vol = ntfs_mount(argv[1], NTFS_MNT_NONE);
  if (!vol) { perror(argv[1]); return 1; }
  const int size = text ? 0 : atoi(argv[4]);
  char *data = malloc((size_t)size + 128);
  char name[64], path[128], dirpath[64];
  int rc = 0;
  for (int d = 0; d < folders && !rc; ++d) {
    snprintf(name, sizeof name, "folder%03d", d);
    ntfs_inode *root = ntfs_inode_open(vol, FILE_root);
    ntfs_inode *dir = create(root, name, S_IFDIR);
    ntfs_inode_close(root);
    if (!dir) { perror(name); rc = 1; break; }
    for (int f = 0; f < files; ++f) {
      file_name(name, sizeof name, text, f);
      int n = size;
      if (text)
        n = snprintf(data, 128, "Folder %03d, note %05d: remember to water the plants.\n", d, f);
      else
        for (int i = 0; i < size; ++i) data[i] = (char)('a' + (d * 7 + f * 13 + i) % 26);
      ntfs_inode *ni = create(dir, name, S_IFREG);
      if (!ni) { perror(name); rc = 1; break; }
      ntfs_attr *na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0);
      if (!na || ntfs_attr_pwrite(na, 0, n, data) != n) { perror(name); rc = 1; }
      if (na) ntfs_attr_close(na);
      ntfs_inode_close(ni);
      if (rc) break;
    }
    ntfs_inode_close(dir);
  }
  /* Mounted afresh for the deletions: inodes the library still caches from the writing would be
   * written back over what the deletions change (some names would stay in their folders). */
  if (ntfs_umount(vol, FALSE)) rc = 1;
  vol = rc ? NULL : ntfs_mount(argv[1], NTFS_MNT_NONE);
  if (!vol) { free(data); if (!rc) perror(argv[1]); return 1; }
  /* Whole folders spread over the volume: folder d goes when d * GONE / FOLDERS steps up. */
  for (int d = 0; d < folders && !rc && gone > 0; ++d) {
    if ((d + 1) * gone / folders == d * gone / folders) continue;
    snprintf(dirpath, sizeof dirpath, "/folder%03d", d);
    for (int f = 0; f < files && !rc; ++f) {
      file_name(name, sizeof name, text, f);
      snprintf(path, sizeof path, "%s/%s", dirpath, name);
      rc = delete_path(vol, dirpath, path);
    }
    if (!rc) rc = delete_path(vol, "/", dirpath);
  }
  for (int d = 0; d < folders && !rc && every > 0; ++d) {
    snprintf(dirpath, sizeof dirpath, "/folder%03d", d);
    if (gone > 0 && (d + 1) * gone / folders != d * gone / folders) continue;  /* already gone */
    for (int f = 0; f < files && !rc; f += every) {
      file_name(name, sizeof name, text, f);
      snprintf(path, sizeof path, "%s/%s", dirpath, name);
      rc = delete_path(vol, dirpath, path);
    }
  }
  free(data);
  if (ntfs_umount(vol, FALSE)) rc = 1;
  return rc;
}
