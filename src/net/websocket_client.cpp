// websocket_client.cpp: seam; the WebSocket client module takes StartWebSocket over. Until
// then no URL is parsed and no client starts, so WebSocket connects fail.
#include "net/socket.h"

int kvSocket::StartWebSocket(const char* url, int port)
{
    return -1;
}
