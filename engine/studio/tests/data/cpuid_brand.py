"""Prints the processor's brand string (CPUID leaves 0x80000002..0x80000004) with
white space runs collapsed, read by running the CPUID instruction from a page
of machine code through ctypes: an oracle that shares nothing with the engine.

Some sandboxes synthesise /proc/cpuinfo, so its "model name" can differ from
what the processor reports."""
import ctypes, mmap, struct
# cpuid(eax=leaf) -> writes eax, ebx, ecx, edx to the buffer in rsi
code = bytes([
    0x53,                   # push rbx
    0x89, 0xf8,             # mov eax, edi
    0x31, 0xc9,             # xor ecx, ecx
    0x0f, 0xa2,             # cpuid
    0x89, 0x06,             # mov [rsi], eax
    0x89, 0x5e, 0x04,       # mov [rsi+4], ebx
    0x89, 0x4e, 0x08,       # mov [rsi+8], ecx
    0x89, 0x56, 0x0c,       # mov [rsi+12], edx
    0x5b,                   # pop rbx
    0xc3,                   # ret
])
page = mmap.mmap(-1, mmap.PAGESIZE, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)
page.write(code)
address = ctypes.addressof(ctypes.c_char.from_buffer(page))
cpuid = ctypes.CFUNCTYPE(None, ctypes.c_uint32, ctypes.c_void_p)(address)
out = (ctypes.c_uint32 * 4)()
brand = b''
for leaf in (0x80000002, 0x80000003, 0x80000004):
    cpuid(leaf, ctypes.addressof(out))
    brand += struct.pack('<4I', *out)
print(' '.join(brand.strip(b'\0').decode().split()))
