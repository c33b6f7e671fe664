// The explanatory log lines of the HTTP client's error codes.
#include <cstdint>

#include "qvagent/agent/text_conversions.h"
#include "qvagent/net/http_session.h"
#include "zorrel/runtime/log.h"

namespace {

// One row of the lookup table. It pairs a numeric HTTP-client error code with the complete log
// line printed for it. Adding a new explanation therefore means adding one initializer to
// kHttpErrorTexts, with no new branch in HttpGetLastError.
struct HttpErrorText {
  // The code is compared for exact equality with the argument of HttpGetLastError. The table is
  // scanned in declaration order, so rows need not be sorted. Order matters only when a code
  // appears twice, and then the earlier row is the one logged.
  std::uint32_t code;
  // The fully formatted line, handed to LogError as a "%s" argument. Any percent sign inside it is
  // printed literally and is never read as a conversion. Each text carries its own trailing
  // newline or spacing where one is wanted.
  const char *text;
};

// One line per code, written as it stands (a few keep their own spacing).
constexpr HttpErrorText kHttpErrorTexts[] = {
    {12001, "HttpGetLastError: No more handles could be generated at this time.\n"},
    {12002, "HttpGetLastError: The request has timed out.\n"},
    {12003, "HttpGetLastError: An extended error was returned from the server, usually a text with a detailed "
            "error message.\n"},
    {12004, "HttpGetLastError: An internal error has occurred.\n"},
    {12005, "HttpGetLastError: The URL is invalid.\n"},
    {12006, "HttpGetLastError: The URL uses a scheme other than \"http:\" or \"https:\".\n"},
    {12007, "HttpGetLastError: The server name could not be resolved.\n"},
    {12008, "HttpGetLastError: The requested protocol could not be located.\n"},
    {12009, "HttpGetLastError: A request to query or set an option specified an invalid option value.\n"},
    {12010, "HttpGetLastError: The length of an option supplied is incorrect for the type of option specified.\n"},
    {12011, "HttpGetLastError: The request option can not be set, only queried.\n "},
    {12012, "HttpGetLastError: The HTTP client support is being shut down or unloaded.\n"},
    {12013, "HttpGetLastError: The log-on request could not be completed because the supplied user name is "
            "incorrect.\n"},
    {12014, "HttpGetLastError: The log-on request could not be completed because the supplied password is "
            "incorrect.\n"},
    {12015, "HttpGetLastError: The login attempt failed . A new request handle must be created before retrying the "
            "function that originally produced this error. \n"},
    {12016, "HttpGetLastError: The requested operation is invalid.\n"},
    {12017, "HttpGetLastError: The operation was canceled, usually because the handle on which the request was "
            "operating was closed before the operation completed.\n"},
    {12018, "HttpGetLastError: The type of handle supplied is incorrect for this operation.\n"},
    {12019, "HttpGetLastError: The requested operation cannot be carried out because the handle supplied is not in "
            "the correct state.\n"},
    {12020, "HttpGetLastError: The request cannot be made through a proxy.\n"},
    {12021, "HttpGetLastError: A required registry value could not be located.\n"},
    {12022, "HttpGetLastError: A required registry value was located but has an incorrect type or an invalid "
            "value.\n"},
    {12023, "HttpGetLastError: Direct network access cannot be made at this time.\n"},
    {12024, "HttpGetLastError: An asynchronous request could not be made because a zero context value was "
            "supplied.\n"},
    {12025, "HttpGetLastError: An asynchronous request could not be made because no callback function has been "
            "set.\n"},
    {12026, "HttpGetLastError: The operation could not be completed because one or more requests are pending.\n"},
    {12027, "HttpGetLastError: The format of the request is invalid.\n"},
    {12028, "HttpGetLastError: The requested item could not be located.\n"},
    {12029, "HttpGetLastError: The attempt to connect to the server failed.\n"},
    {12030, "HttpGetLastError: The connection with the server has been terminated or an incompatible SSL protocol "
            "was encountered .\n"},
    {12031, "HttpGetLastError: The connection with the server has been reset.\n"},
    {12032, "HttpGetLastError: The WinHTTP function failed. The desired function can be retried on the same request "
            "handle \n"},
    {12033, "HttpGetLastError: The request to the proxy was invalid.\n"},
    {12034, "HttpGetLastError: A user interface or another blocking operation has been requested, which this "
            "client cannot show.\n"},
    {12035, "HttpGetLastError: The request was refused by the security settings in force for the server.\n"},
    {12036, "HttpGetLastError: The request failed because the handle already exists.\n"},
    {12037, "HttpGetLastError: The SSL certificate date that was received from the server is bad; the certificate "
            "has expired or is not yet valid.\n"},
    {12038, "HttpGetLastError: SSL certificate common name (host name field) is incorrect. For example, if you "
            "entered www.server.com and the common name on the certificate says www.different.com, the request "
            "fails. \n"},
    {12039, "HttpGetLastError: The request was redirected from a non-secure to a secure (https) connection.\n"},
    {12040, "HttpGetLastError: The request was redirected from a secure (https) to a non-secure connection.\n"},
    {12041, "HttpGetLastError: The content is not entirely secure; some of the data viewed may have come from "
            "unsecured servers.\n"},
    {12042, "HttpGetLastError: The application is posting and attempting to change multiple lines of text on a "
            "server that is not secure.\n"},
    {12043, "HttpGetLastError: The application is posting data to a server that is not secure.\n"},
    {12044, "HttpGetLastError: The server requests client authentication with a certificate that was not "
            "supplied.\n"},
    {12045, "HttpGetLastError: The server certificate was issued by a certificate authority that is not trusted.\n"},
    {12046, "HttpGetLastError: Client authorization is not set up on this computer.\n"},
    {12057, "HttpGetLastError: The revocation of the server certificate could not be checked because the "
            "revocation server was offline.\n"},
    {12100, "HttpGetLastError: The requested operation cannot be performed before the request has been opened.\n"},
    {12101, "HttpGetLastError: The requested operation cannot be performed before the request has been sent.\n"},
    {12102, "HttpGetLastError: The requested operation cannot be performed after the request has been sent.\n"},
    {12103, "HttpGetLastError: The requested operation cannot be performed after the request has been opened.\n"},
    {12150, "HttpGetLastError: The requested header could not be located. \n"},
    {12151, "HttpGetLastError: The server did not return any headers.\n"},
    {12152, "HttpGetLastError: The server response could not be parsed. \n"},
    {12153, "HttpGetLastError: The supplied header is invalid.\n"},
    {12154, "HttpGetLastError: The request made to query the headers is invalid.\n"},
    {12155, "HttpGetLastError: The header could not be added because it already exists.\n"},
    {12156, "HttpGetLastError: The redirection failed because the scheme changed or all attempts to redirect "
            "failed.\n"},
    {12157, "HttpGetLastError: An error occurred in the secure channel support.\n"},
    {12158, "HttpGetLastError: The function could not save the downloaded data to the cache file.\n"},
    {12159, "HttpGetLastError: The required TCP/IP protocol components are not installed on this computer.\n"},
    {12166, "HttpGetLastError: An error occurred executing the script code in the proxy auto-configuration "
            "file.\n"},
    {12167, "HttpGetLastError: The proxy auto-configuration script could not be downloaded.\n"},
    {12169, "HttpGetLastError: Indicates that a certificate is invalid (equivalent to errors such as CERT_E_ROLE, "
            "CERT_E_PATHLENCONST, CERT_E_CRITICAL, CERT_E_PURPOSE, CERT_E_ISSUERCHAINING, CERT_E_MALFORMED and "
            "CERT_E_CHAINING)."},
    {12170, "HttpGetLastError: The server certificate has been revoked by its issuer.\n"},
    {12172, "HttpGetLastError: The HTTP client support has not been initialized.\n"},
    {12175, "HttpGetLastError: One or more errors were found in the certificate sent by the server or in the secure "
            "connection.\n"},
    {12178, "HttpGetLastError: The proxy auto-configuration service could not find the proxy for this URL.\n"},
    {12179, "HttpGetLastError: The server certificate is not valid for the requested usage.\n"},
    {12180, "HttpGetLastError: The proxy auto-detection found no proxy configuration for this network.\n"},
    {12181, "HttpGetLastError: The response has more headers than the client accepts.\n"},
    {12182, "HttpGetLastError: The headers of the response are larger than the client accepts.\n"},
    {12183, "HttpGetLastError: A chunk header of the response body is larger than the client accepts.\n"},
    {12184, "HttpGetLastError: The WinHTTP function failed. The desired function can be retried on the same request "
            "handle \n"},
};

}  // namespace

// Logs a readable explanation for an error code. Every failed step in http_session.cc calls it
// with the code that step returned. It neither changes nor returns the code, so the caller still
// has to propagate the value itself. Example: 12002 logs the time-out line. A code with no row,
// such as 407, goes to LogErrorMessage instead.
extern "C" void HttpGetLastError(uint32_t errorCode) {
  // A linear pass over the compile-time table. No index or sorted copy is kept, so new rows can be
  // appended anywhere without other changes. Each call costs at most one pass, and it only runs on
  // an error path.
  for (const HttpErrorText &entry : kHttpErrorTexts) {
    // Only exact matches count. Codes that fall in the gaps between rows, such as 12047 or 12160,
    // match nothing and reach the fallback below unchanged.
    if (entry.code == errorCode) {
      // The entry text is passed as an argument rather than as the format string. Because of that,
      // the stored line is printed exactly as written, spacing included.
      LogError("%s", entry.text);
      // Returning on the first match guarantees exactly one log line per call. If the same code
      // were listed twice, only its first text would ever be printed.
      return;
    }
  }
  // Reached for every code that has no row. This includes values the session code produces itself,
  // such as plat::kErrorInvalidParameter for an out-of-range port. Passing the raw code to
  // LogErrorMessage means such failures still leave a log line.
  LogErrorMessage(errorCode);
}
