/* Fills an unmounted NTFS image for the deleted-file bench through libntfs-3g: FOLDERS folders of
 * FILES files of SIZE bytes each (contents from the path), then deletes every DELETE-th file the
 * way the driver does (name out of the index, record and clusters freed).  Bench use only.
 *   ntfs_fill IMAGE FOLDERS FILES SIZE DELETE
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

int main(int argc, char **argv) {
  if (argc != 6) { fprintf(stderr, "usage: ntfs_fill IMAGE FOLDERS FILES SIZE DELETE\n"); return 2; }
  const int folders = atoi(argv[2]), files = atoi(argv[3]), size = atoi(argv[4]), every = atoi(argv[5]);
  ntfs_volume *vol = ntfs_mount(argv[1], NTFS_MNT_NONE);
  if (!vol) { perror(argv[1]); return 1; }
  char *data = malloc((size_t)size + 64);
  char name[64], path[128];
  int rc = 0;
  for (int d = 0; d < folders && !rc; ++d) {
    snprintf(name, sizeof name, "folder%03d", d);
    ntfs_inode *root = ntfs_inode_open(vol, FILE_root);
    ntfs_inode *dir = create(root, name, S_IFDIR);
    ntfs_inode_close(root);
    if (!dir) { perror(name); rc = 1; break; }
    for (int f = 0; f < files; ++f) {
      snprintf(name, sizeof name, "document %05d.dat", f);
      for (int i = 0; i < size; ++i) data[i] = (char)('a' + (d * 7 + f * 13 + i) % 26);
      ntfs_inode *ni = create(dir, name, S_IFREG);
      if (!ni) { perror(name); rc = 1; break; }
      ntfs_attr *na = ntfs_attr_open(ni, AT_DATA, AT_UNNAMED, 0);
      if (!na || ntfs_attr_pwrite(na, 0, size, data) != size) { perror(name); rc = 1; }
      if (na) ntfs_attr_close(na);
      ntfs_inode_close(ni);
      if (rc) break;
    }
    ntfs_inode_close(dir);
  }
  for (int d = 0; d < folders && !rc; ++d)
    for (int f = 0; f < files && !rc; f += every) {
      snprintf(path, sizeof path, "/folder%03d/document %05d.dat", d, f);
      snprintf(name, sizeof name, "/folder%03d", d);
      ntfs_inode *dir = ntfs_pathname_to_inode(vol, NULL, name);
      ntfs_inode *ni = dir ? ntfs_pathname_to_inode(vol, NULL, path) : NULL;
      ntfschar *u = NULL;
      int len = ntfs_mbstoucs(strrchr(path, '/') + 1, &u);
      if (!ni || len <= 0 || ntfs_delete(vol, path, ni, dir, u, (u8)len)) { perror(path); rc = 1; }
      free(u);
    }
  free(data);
  if (ntfs_umount(vol, FALSE)) rc = 1;
  return rc;
}
