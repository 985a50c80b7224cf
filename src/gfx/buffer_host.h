// buffer_host.h: what byte buffers reach of graphics: surfaces (buffer_get_surface,
// buffer_set_surface) and vertex buffers (the buffer_*_vertex_buffer built-ins).
#pragma once

// Hands the surface and vertex-buffer tables to the buffer module (once, at registration).
void BufferHost_Install();
