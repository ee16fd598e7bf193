/* TelvoPop plug-in interface.
 *
 * A plug-in is a shared library in the "plugins" folder beside telvopop.
 * The host looks up these C functions by name (declare them extern "C" with
 * default visibility). Texts are zero-terminated UTF-8. Booleans are
 * int32_t holding 0 or 1.
 *
 * Every plug-in:
 *   int32_t InterfaceVersion(void);        must answer > 0 or it is refused
 *   void    PluginName(unsigned char* buf); buf has 256 bytes: write one
 *                                          length byte, then at most 255 bytes
 *   uint8_t PluginType(void);              0 notification, 1 protocol, 2 rule action
 *   void    Init(void);                    optional
 *   void    FreePChar(char** text);        releases a text the library handed
 *                                          out and clears *text; without it the
 *                                          host calls free(), so such a library
 *                                          must allocate returned texts with malloc
 *   void    Unload(void);                  optional
 *   void    ShowOptions(TelvoPopWindowProc window, void* context);   optional;
 *                                          window(context) gives the host's main
 *                                          window (a QWidget*) to own a dialog
 *
 * Notification plug-ins:
 *   void Notify(int32_t mailCount, int32_t unviewedCount, int32_t newCount,
 *               int32_t resetTray);
 *   void NotifyAccount(int32_t accountNo, const char* accountName,
 *                      const char* accountColor, int32_t mailCount,
 *                      int32_t unviewedCount, int32_t newCount, int32_t resetTray);
 *   void MessageCheck(const char* from, const char* to, const char* subject,
 *                     double date, int32_t viewed, int32_t isNew,
 *                     int32_t important, int32_t spam);
 *       date: days since 1899-12-30, local time, time of day as the fraction
 *   void MessageBody(const char* header, const char* body);
 *
 * Protocol plug-ins:
 *   void    Protocols(unsigned char* buf);  256 bytes, length byte preset to 0;
 *                                           "NAME:port,NAME2:port" length-prefixed
 *   void    Connect(const char* server, int32_t port, const char* protocol,
 *                   const char* userName, const char* password, int32_t timeoutMs);
 *                                           failures are read from LastErrorMsg
 *   void    Disconnect(void);
 *   void    DisconnectWithQuit(void);       optional; ends so that deletions count
 *   int32_t Connected(void);
 *   int32_t CheckMessages(void);            message count
 *   int32_t RetrieveHeader(int32_t msgNum, char** text);
 *   int32_t RetrieveRaw(int32_t msgNum, char** text);
 *   int32_t RetrieveTop(int32_t msgNum, int32_t lineCount, char** text);
 *   int32_t RetrieveMsgSize(int32_t msgNum);                  bytes
 *   int32_t UIDL(char** text, int32_t msgNum);   -1 for all: "n uid" lines, CR LF
 *   int32_t Delete(int32_t msgNum);
 *   void    SetOnWork(TelvoPopWorkProc proc, void* context);  proc may be NULL
 *   const char* LastErrorMsg(void);          NULL or "" when there was none;
 *                                           read only, owned by the library
 * Texts returned through char** belong to the library until the host hands
 * them back through FreePChar. No C++ exception may leave any of these
 * functions.
 */
#ifndef TELVOPOP_PLUGIN_H
#define TELVOPOP_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TELVOPOP_INTERFACE_VERSION 1

typedef void (*TelvoPopWorkProc)(void* context, int32_t workCount);
typedef void* (*TelvoPopWindowProc)(void* context);

#ifdef __cplusplus
}
#endif

#endif
