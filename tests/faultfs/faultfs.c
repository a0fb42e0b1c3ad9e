/* A FUSE file system for tests: SOURCE mirrored read-only at MOUNTPOINT,
 * with reads that fail. Every line of the file QM_FAULTS names is a path
 * below the mount point ("Data/art/a.bmp") whose reads fail with EIO from
 * then on; the file is read afresh at every open and read, so a test makes
 * a playing disc's files fail while it plays. Nothing is cached by the
 * kernel: every read comes here.
 *
 *   QM_FAULTS=faults.txt faultfs SOURCE MOUNTPOINT -f -o ro
 */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char g_source[PATH_MAX];

static void SourcePath(char* out, const char* path)
{
    snprintf(out, PATH_MAX, "%s%s", g_source, path);
}

/* Whether `path` ("/Data/a.bmp") is listed in the faults file. */
static int Faulty(const char* path)
{
    const char* list = getenv("QM_FAULTS");
    if (!list)
        return 0;
    FILE* f = fopen(list, "r");
    if (!f)
        return 0;
    char line[PATH_MAX];
    int found = 0;
    while (!found && fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = '\0';
        found = line[0] != '\0' && strcmp(line, path + 1) == 0;
    }
    fclose(f);
    return found;
}

static void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->use_ino = 1;       /* the source's inodes: folder stamps stay honest */
    cfg->entry_timeout = 0; /* removals and renames in the source show at once */
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;     /* no page cache: a read that fails is seen */
    cfg->kernel_cache = 0;
    return NULL;
}

static int GetAttr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    char p[PATH_MAX];
    SourcePath(p, path);
    return lstat(p, st) == 0 ? 0 : -errno;
}

static int ReadLink(const char* path, char* buf, size_t size)
{
    char p[PATH_MAX];
    SourcePath(p, path);
    const ssize_t n = readlink(p, buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                   enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    char p[PATH_MAX];
    SourcePath(p, path);
    DIR* d = opendir(p);
    if (!d)
        return -errno;
    for (struct dirent* e; (e = readdir(d)) != NULL;) {
        struct stat st = {0};
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)(e->d_type << 12);
        if (fill(buf, e->d_name, &st, 0, 0))
            break;
    }
    closedir(d);
    return 0;
}

static int Open(const char* path, struct fuse_file_info* fi)
{
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    char p[PATH_MAX];
    SourcePath(p, path);
    const int fd = open(p, fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int Read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    if (Faulty(path))
        return -EIO;
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int Release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static const struct fuse_operations kOperations = {
    .getattr = GetAttr,
    .readlink = ReadLink,
    .open = Open,
    .read = Read,
    .release = Release,
    .readdir = ReadDir,
    .init = Init,
};

int main(int argc, char* argv[])
{
    if (argc < 3) {
        fprintf(stderr, "usage: faultfs SOURCE MOUNTPOINT [FUSE options]\n");
        return 2;
    }
    if (!realpath(argv[1], g_source)) {
        perror(argv[1]);
        return 2;
    }
    /* FUSE takes the arguments without SOURCE. */
    argv[1] = argv[0];
    return fuse_main(argc - 1, argv + 1, &kOperations, NULL);
}
