/* GET transfers into a file or into memory: plain with recovery, or
 * throttled by ranges. */
#ifndef QVAGENT_NET_DOWNLOADS_H
#define QVAGENT_NET_DOWNLOADS_H

#include <uchar.h>

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* One GET into a temporary file; after a time-out while reading, resumes
 * with a Range request (a 206 from the first missing byte is appended, a 200
 * starts the file again). DOWNLOAD_FILE replaces `destination` by renaming
 * the finished file over it, so a failure leaves the destination as it was;
 * GET_DATA gives *outData (new text the caller frees). 0, 90001 for 304, 6
 * when a GET_DATA body was not loaded, an HTTP status other than 200, 12030
 * for a body shorter than its length or over its bound (plat::HttpLimits: a
 * GET_DATA body, a body of unknown length), 12002 for a server that stalls
 * past the limits' bounds (resumes, rate floor, GET_DATA deadline), or
 * another error code. */
uint32_t InternetGetRequestEx(unsigned char proxyFlag, const char *protocol, const char16_t *server, int32_t port,
                              const char16_t *proxyServer, const char16_t *proxyBypass,
                              const char16_t *proxyUserName, const char16_t *proxyPassword,
                              const char16_t *urlPath, const char16_t *destination, char **outData,
                              uint32_t requestType, unsigned char keepAlive);

/* HEAD (its Content-Length is required: 12150 without one), then ranged
 * GETs of gv_dataTransferRate x 500 bytes on new connections, each block
 * followed by a pause so that one block and its pause take at least 600 ms.
 * Results as InternetGetRequestEx; a range answer other than 200/206 is the
 * result, one that names or carries more than the range asked for is 12152,
 * and a total other than the HEAD's length is 12030. */
uint32_t InternetGetRequestByBitrate(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                                     int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                                     const char16_t *proxyUserName, const char16_t *proxyPassword,
                                     const char16_t *urlPath, const char16_t *destination, char **outData,
                                     uint32_t requestType, unsigned char keepAlive);

/* Makes the folder that is to hold the file `path` (the part up to its last
 * separator, with missing parents). 0 (also when it exists, or when the path
 * names a file in the working folder), 13 for no path, 183 for a path or a
 * folder part that is the file system's root, or the creation's code.
 * `flag` is not used. */
uint32_t CreateFolder(const char16_t *path, int32_t flag);

/* Reads this thread's GET_DATA temporary file ("<TEMP>/qv<thread id>.tmp",
 * the platform's temporary folder when TEMP is unset) into *outData (new
 * text the caller frees), read as text: each CR LF pair becomes LF. TRUE on
 * success. */
ZStatus LoadDatafromFile(char **outData);

/* New text of the part of `path` after its last '/' or '\\' (the whole path
 * without one); null for null or when memory runs out. */
char *GetLastFileName(const char *path);

ZORREL_END_DECLS

#endif
