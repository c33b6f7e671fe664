/* The single entry through which the agent talks to its servers: routing to
 * the management or distribution server, the edition's URL form, proxy
 * choice and address fail-over. */
#ifndef QVAGENT_NET_REQUEST_ROUTING_H
#define QVAGENT_NET_REQUEST_ROUTING_H

#include "zorrel/runtime/status.h"

ZORREL_BEGIN_DECLS

/* Request types. */
#define GET_DATA 11001u
#define SEND_DATA 11002u
#define DOWNLOAD_FILE 11003u
#define POST_DATA 11004u
#define POST_MULTIPART_DATA 11005u
#define UPLOAD_FILE 11006u

/* Result when the server answered 304 (not modified); a success for the router. */
#define QV_NOT_MODIFIED 90001u

/* Sends one request, trying the route's addresses in turn. `data` is, by
 * type, the destination file (DOWNLOAD_FILE), the text to send (SEND_DATA,
 * POST_DATA, POST_MULTIPART_DATA), the file to upload (UPLOAD_FILE) or null
 * (GET_DATA). *outData receives new data the caller frees (GET_DATA's body,
 * the upload types' response). `size` is the body size of
 * POST_MULTIPART_DATA or the chunk size of UPLOAD_FILE. `transferMode` 0
 * downloads plainly, 1 throttled. 0, QV_NOT_MODIFIED, 12007 when nothing was
 * tried, or the transfer's result. */
uint32_t AgentSendRequest(const char *urlPath, const char *data, char **outData, uint32_t requestType,
                          unsigned char keepAlive, unsigned char toServer, uint32_t size,
                          int32_t transferMode);

/* Downloads urlPath into destination (to the distribution server when one is
 * enabled, throttled when a rate is set). Server name and port are ignored. */
uint32_t AgentDownloadFile(const char *serverName, int32_t port, const char *urlPath,
                           const char *destination, unsigned char keepAlive);

/* GETs urlPath from the management server into *outData (new text). Server
 * name and port are ignored. */
uint32_t AgentGetData(const char *serverName, int32_t port, const char *urlPath, char **outData,
                      unsigned char keepAlive);

ZORREL_END_DECLS

#endif
