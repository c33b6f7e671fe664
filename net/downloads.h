/* GET transfers into a file or into memory: plain with recovery, or
 * throttled by ranges. */
#ifndef QVAGENT_NET_DOWNLOADS_H
#define QVAGENT_NET_DOWNLOADS_H

#include <uchar.h>

#include "runtime/status.h"

ZORREL_BEGIN_DECLS

/* One GET; after a time-out while reading, resumes with a Range request.
 * DOWNLOAD_FILE writes `destination`; GET_DATA gives *outData (new text).
 * 0, 90001 for 304, 6 when a GET_DATA body was not loaded, an HTTP status
 * other than 200, or an error code. */
uint32_t InternetGetRequestEx(unsigned char proxyFlag, const char *protocol, const char16_t *server, int32_t port,
                              const char16_t *proxyServer, const char16_t *proxyBypass,
                              const char16_t *proxyUserName, const char16_t *proxyPassword,
                              const char16_t *urlPath, const char16_t *destination, char **outData,
                              uint32_t requestType, unsigned char keepAlive);

/* HEAD, then ranged GETs of gv_dataTransferRate x 500 bytes, paced. Results
 * as InternetGetRequestEx (a range answer other than 200/206 is the result). */
uint32_t InternetGetRequestByBitrate(unsigned char proxyFlag, const char *protocol, const char16_t *server,
                                     int32_t port, const char16_t *proxyServer, const char16_t *proxyBypass,
                                     const char16_t *proxyUserName, const char16_t *proxyPassword,
                                     const char16_t *urlPath, const char16_t *destination, char **outData,
                                     uint32_t requestType, unsigned char keepAlive);

/* Makes the folder that is to hold the file `path` (with missing parents).
 * 0 (also when it exists), 13 for no path, 183 for a drive letter, or the
 * creation's code. `flag` is not used. */
uint32_t CreateFolder(const char16_t *path, int32_t flag);

/* Reads the GET_DATA temporary file of this thread into *outData (new text).
 * TRUE on success. */
ZStatus LoadDatafromFile(char **outData);

/* New text of the part of `path` after its last separator. */
char *GetLastFileName(const char *path);

ZORREL_END_DECLS

#endif
