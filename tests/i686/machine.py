"""The i686 machine the shipped stub runs on: Unicorn with the image mapped
at a base of our choice, every import served by a Python stand-in, guest
callbacks (dialog procedures) called from inside stand-ins, a heap whose
blocks sit against unmapped pages, and the checks a real CPU never makes:
ESP and the callee-saved registers at every return of a guest function and of
every guest callback, the stack an import leaves, memory touched outside the
image, stack and live heap blocks.

A stand-in is a Python function taking the machine and the import's
arguments (as unsigned 32-bit values). It returns the value for EAX, or it is
a generator that yields GuestCall requests (the machine runs the callback in
the guest and sends back its EAX) and finally returns the value for EAX."""

import struct

from unicorn import (UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_MEM_FETCH_UNMAPPED, UC_HOOK_MEM_PROT,
                     UC_HOOK_MEM_READ_UNMAPPED, UC_HOOK_MEM_WRITE_UNMAPPED, UC_MEM_FETCH_UNMAPPED,
                     UC_MEM_READ_UNMAPPED, UC_MEM_WRITE_PROT, UC_MEM_WRITE_UNMAPPED, UC_MODE_32,
                     UC_PROT_EXEC, UC_PROT_READ, UC_PROT_WRITE, Uc, UcError)
from unicorn.x86_const import (UC_X86_REG_EAX, UC_X86_REG_EBP, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDI,
                               UC_X86_REG_EDX, UC_X86_REG_EFLAGS, UC_X86_REG_EIP, UC_X86_REG_ESI, UC_X86_REG_ESP)

from pe_image import PAGE, align_up

# Address space (none of it overlaps an image base in 0x00400000..0x0FFFFFFF).
STACK_TOP, STACK_SIZE = 0x00300000, 0x00100000    # one unmapped page stays below it
HEAP_START, HEAP_END = 0x10000000, 0x70000000      # blocks never reused: a stale pointer faults
THUNKS = 0x7FFE0000                                # one 16-byte stub per import, then the machine's own
THUNK_SIZE = 16
CALLBACK_RETURN = THUNKS + 0xF000                  # where a guest callback returns to
GUEST_EXIT = CALLBACK_RETURN + THUNK_SIZE          # where the entry point would return to
RUN_SECONDS = 240                                  # a guest that loops for ever fails instead of hanging
POISON = 0xBAADF00D                                # ECX and EDX after an import; fresh heap bytes
HEAP_FILL, GUARD_FILL = 0xCD, 0xFD
CALLEE_SAVED = (("EBX", UC_X86_REG_EBX), ("ESI", UC_X86_REG_ESI), ("EDI", UC_X86_REG_EDI), ("EBP", UC_X86_REG_EBP))


class GuestFault(Exception):
    """The guest broke a rule; the message names the instruction and the nearest symbol."""


class ProcessExit(Exception):
    def __init__(self, code, normal):
        super().__init__(f"exit {code}")
        self.code = code
        self.normal = normal  # ended by the entry point itself, not from deep inside


class GuestCall:
    """A stand-in's request to run guest code: address(args...), stdcall."""

    def __init__(self, address, *args):
        self.address = address
        self.args = args


class ImportRow:
    """One import: its name, the bytes of arguments it pops, and its stand-in
    (which takes the machine and as many arguments as it declares)."""

    def __init__(self, name, arg_bytes, handler):
        self.name = name
        self.arg_bytes = arg_bytes
        self.handler = handler
        self.handler_args = handler.__code__.co_argcount - 1


class _Frame:
    """A guest function between its entry and its return."""

    def __init__(self, rva, esp, registers):
        self.rva = rva
        self.esp = esp
        self.registers = registers
        self.imports = []     # import calls made from this frame, for the message when it returns wrong
        self.call_esp = None  # ESP at its calls: the same for all (arguments go to a reserved area)


class _PendingImport:
    def __init__(self, row, esp, return_address, generator):
        self.row = row
        self.esp = esp
        self.return_address = return_address
        self.generator = generator
        self.callback = None  # (esp, registers, address) of the guest callback running for it


class Machine:
    def __init__(self, image, link_map, rows, base, watched=((), ())):
        """watched: (function entry RVAs, ret RVAs) where frames are checked."""
        self.image = image
        self.map = link_map
        self.base = base
        self.uc = Uc(UC_ARCH_X86, UC_MODE_32)
        self.pending = []    # imports waiting for a guest callback to return
        self.frames = []     # guest functions entered and not yet returned
        self.failure = None  # exception raised inside a hook, raised again by run()
        self.heap_blocks = {}  # address -> (size, first page, page count)
        self.heap_next = HEAP_START
        self.last_import = None
        self._map_image()
        self._map_stack()
        self._bind_imports(rows)
        for kind in (UC_HOOK_MEM_READ_UNMAPPED, UC_HOOK_MEM_WRITE_UNMAPPED, UC_HOOK_MEM_FETCH_UNMAPPED,
                     UC_HOOK_MEM_PROT):
            self.uc.hook_add(kind, self._guarded(self._on_bad_access))
        entries, rets = watched
        entry = self._guarded(self._on_function_entry)
        for rva in entries:
            self.uc.hook_add(UC_HOOK_CODE, entry, None, base + rva, base + rva)
        leave = self._guarded(self._on_return)
        for rva in rets:
            self.uc.hook_add(UC_HOOK_CODE, leave, None, base + rva, base + rva)

    # ---------------------------------------------------------------- layout

    def _map_image(self):
        memory = self.image.at_base(self.base)
        self.uc.mem_map(self.base, PAGE, UC_PROT_READ)
        self.uc.mem_write(self.base, bytes(memory[:PAGE]))
        for s in self.image.sections:
            size = align_up(max(s.virtual_size, 1), PAGE)
            perms = UC_PROT_READ | (UC_PROT_WRITE if s.writable else 0) | (UC_PROT_EXEC if s.executable else 0)
            self.uc.mem_map(self.base + s.rva, size, perms)
            self.uc.mem_write(self.base + s.rva, bytes(memory[s.rva:s.rva + size]))

    def _map_stack(self):
        self.uc.mem_map(STACK_TOP - STACK_SIZE, STACK_SIZE, UC_PROT_READ | UC_PROT_WRITE)
        self.uc.reg_write(UC_X86_REG_ESP, STACK_TOP - 0x100)

    def _bind_imports(self, rows):
        """Points every IAT slot at a thunk of its own; the thunk's hook runs the stand-in."""
        self.thunk_rows = []
        self.uc.mem_map(THUNKS, 0x10000, UC_PROT_READ | UC_PROT_EXEC)
        self.uc.mem_write(THUNKS, b"\xF4" * 0x10000)  # hlt: nothing there is ever executed for real
        for i, imp in enumerate(self.image.imports):
            row = rows.get(imp.name)
            if row is None:
                raise GuestFault(f"{imp.dll}!{imp.name}: the image imports it and no stand-in serves it")
            self.thunk_rows.append(row)
            self._write_u32(self.base + imp.slot_rva, THUNKS + THUNK_SIZE * i, force=True)
        self.uc.hook_add(UC_HOOK_CODE, self._guarded(self._on_thunk), None, THUNKS, THUNKS + 0xFFFF)

    # ---------------------------------------------------------------- memory helpers

    def read(self, address, size):
        try:
            return bytes(self.uc.mem_read(address, size))
        except UcError:
            raise GuestFault(f"{self._import_context()} reads {size} bytes at {address:#010x}, outside mapped memory")

    def write(self, address, data):
        try:
            self.uc.mem_write(address, bytes(data))
        except UcError:
            raise GuestFault(f"{self._import_context()} writes {len(data)} bytes at {address:#010x}, "
                             "outside mapped memory")

    def u32(self, address):
        return struct.unpack("<I", self.read(address, 4))[0]

    def _write_u32(self, address, value, force=False):
        data = struct.pack("<I", value & 0xFFFFFFFF)
        if force:
            self.uc.mem_write(address, data)
        else:
            self.write(address, data)

    def put_u32(self, address, value):
        self._write_u32(address, value)

    def cstring(self, address, limit=0x10000):
        """The NUL-terminated text at address (bytes), read in page-sized pieces."""
        if not address:
            return None
        out = bytearray()
        while len(out) < limit:
            piece = self.read(address + len(out), min(PAGE - (address + len(out)) % PAGE, 256))
            end = piece.find(b"\0")
            if end >= 0:
                return bytes(out + piece[:end])
            out += piece
        raise GuestFault(f"{self._import_context()}: no NUL in {limit} bytes of text at {address:#010x}")

    def caller(self):
        """Where the import being served was called from."""
        return self.where(self.last_import[1]) if self.last_import else "the runner"

    def _import_context(self):
        if not self.last_import:
            return "the runner"
        row, return_address = self.last_import
        return f"{row.name} called from {self.where(return_address)}"

    # ---------------------------------------------------------------- heap

    def heap_alloc(self, size, zeroed):
        """A block whose end (rounded to 8) touches an unmapped page; the bytes in
        front of it and the few behind it up to the page end are guard bytes."""
        size = max(size, 1)
        pages = align_up(size + 8, PAGE) // PAGE
        if self.heap_next + (pages + 1) * PAGE > HEAP_END:
            return 0
        first = self.heap_next
        self.heap_next += (pages + 1) * PAGE  # the page after the block stays unmapped
        self.uc.mem_map(first, pages * PAGE, UC_PROT_READ | UC_PROT_WRITE)
        address = first + pages * PAGE - align_up(size, 8)
        self.uc.mem_write(first, bytes([GUARD_FILL]) * (pages * PAGE))
        self.uc.mem_write(address, bytes(size) if zeroed else bytes([HEAP_FILL]) * size)
        self.heap_blocks[address] = (size, first, pages)
        return address

    def heap_free(self, address):
        block = self.heap_blocks.pop(address, None)
        if block is None:
            raise GuestFault(f"{self._import_context()} frees {address:#010x}, which is no live heap block")
        size, first, pages = block
        before = self.read(first, address - first)
        after = self.read(address + size, first + pages * PAGE - address - size)
        for where, guard in (("in front of", before), ("behind", after)):
            if guard.strip(bytes([GUARD_FILL])):
                raise GuestFault(f"{self._import_context()}: the guard bytes {where} the heap block at "
                                 f"{address:#010x} ({size} bytes) were overwritten")
        self.uc.mem_unmap(first, pages * PAGE)

    def heap_block_of(self, address):
        for start, (size, _, _) in self.heap_blocks.items():
            if start <= address < start + size:
                return start, size
        return None

    # ---------------------------------------------------------------- naming

    def where(self, address):
        rva = (address - self.base) & 0xFFFFFFFF
        if rva < self.image.size_of_image:
            return f"{address:#010x} ({self.map.nearest(rva)})"
        if address == CALLBACK_RETURN:
            return f"{address:#010x} (where guest callbacks return to)"
        if THUNKS <= address < THUNKS + THUNK_SIZE * len(self.thunk_rows):
            return f"{address:#010x} (the stand-in of {self.thunk_rows[(address - THUNKS) // THUNK_SIZE].name})"
        return f"{address:#010x}"

    def _fault(self, message):
        eip = self.uc.reg_read(UC_X86_REG_EIP)
        return GuestFault(f"{message}\n  at instruction {self.where(eip)}" + self._backtrace())

    def _backtrace(self):
        names = [self.map.nearest(frame.rva) for frame in reversed(self.frames[-8:])]
        return "\n  in " + " <- ".join(names) if names else ""

    def _describe_address(self, address):
        block = self.heap_block_of(address)
        if block:
            return f"{address:#010x} (heap block {block[0]:#010x} of {block[1]} bytes)"
        for start, (size, first, pages) in self.heap_blocks.items():
            if first <= address < first + (pages + 1) * PAGE:
                return f"{address:#010x}, {address - start - size} bytes past the heap block {start:#010x} of {size} bytes"
        if STACK_TOP - STACK_SIZE - PAGE <= address < STACK_TOP - STACK_SIZE:
            return f"{address:#010x} (below the stack: it overflowed)"
        if HEAP_START <= address < self.heap_next:
            return f"{address:#010x} (a freed heap block)"
        return self.where(address)

    # ---------------------------------------------------------------- hooks

    def _guarded(self, hook):
        def run(uc, *args):
            if self.failure:
                return False
            try:
                return hook(*args[:-1])
            except Exception as error:  # noqa: BLE001 - carried out of Unicorn and raised by run()
                self.failure = error
                uc.emu_stop()
                return False
        return run

    def _on_bad_access(self, access, address, size, value):
        what = {UC_MEM_READ_UNMAPPED: "reads", UC_MEM_WRITE_UNMAPPED: "writes", UC_MEM_FETCH_UNMAPPED: "jumps to",
                UC_MEM_WRITE_PROT: "writes to read-only memory at"}.get(access, f"access {access} at")
        raise self._fault(f"the guest {what} {self._describe_address(address)} ({size} bytes)")

    def _registers(self):
        return tuple(self.uc.reg_read(reg) for _, reg in CALLEE_SAVED)

    def _on_function_entry(self, address, size):
        esp = self.uc.reg_read(UC_X86_REG_ESP)
        if self.frames and self.frames[-1].esp == esp:
            # a jump to a function start at the same depth: a tail call, which
            # must return to the same place with the same registers, and which
            # lays out a frame of its own
            frame = self.frames[-1]
            frame.rva, frame.call_esp, frame.imports = address - self.base, None, []
            return
        if self.frames and self.u32(esp) != CALLBACK_RETURN:
            self._check_call_esp(esp + 4, f"the call of {self.map.nearest(address - self.base)}")
        self.frames.append(_Frame(address - self.base, esp, self._registers()))

    def _check_call_esp(self, esp, what):
        """The compiler reserves the argument area once per function and undoes
        each stdcall callee's pop right after the call, so a function makes all
        its calls at one ESP. A different ESP means the adjustment after an
        earlier import call did not match the bytes that import popped."""
        frame = self.frames[-1]
        if frame.call_esp is None:
            frame.call_esp = esp
        elif esp != frame.call_esp:
            made = frame.imports[-1] if frame.imports else None
            culprit = f" after {made[0].name} called from {self.where(made[1])}" if made else ""
            raise self._fault(f"{what} is made at ESP {esp:#010x}, the earlier calls of "
                              f"{self.map.nearest(frame.rva)} at {frame.call_esp:#010x} (off by "
                              f"{esp - frame.call_esp:+d}): the stack adjustment{culprit} is wrong")

    def _on_return(self, address, size):
        esp = self.uc.reg_read(UC_X86_REG_ESP)
        if not self.frames:
            raise self._fault("a ret with no guest function entered")
        frame = self.frames.pop()
        name = self.map.nearest(frame.rva)
        made = "".join(f"\n  after {row.name} called from {self.where(at)}" for row, at in frame.imports)
        if esp != frame.esp:
            raise self._fault(f"{name} returns with ESP {esp:#010x}, entered with {frame.esp:#010x} "
                              f"(off by {esp - frame.esp:+d}){made}")
        now = self._registers()
        for (reg, _), before, after in zip(CALLEE_SAVED, frame.registers, now):
            if before != after:
                raise self._fault(f"{name} returns with {reg} {after:#010x}, entered with {before:#010x}{made}")

    def _on_thunk(self, address, size):
        if address == CALLBACK_RETURN:
            return self._callback_returned()
        if address == GUEST_EXIT:
            raise self._fault("the entry point returned instead of ending the process")
        index = (address - THUNKS) // THUNK_SIZE
        row = self.thunk_rows[index]
        esp = self.uc.reg_read(UC_X86_REG_ESP)
        return_address = self.u32(esp)
        self.last_import = (row, return_address)
        if self.frames:
            self._check_call_esp(esp + 4, f"the call of {row.name}")
            self.frames[-1].imports.append((row, return_address))
            del self.frames[-1].imports[:-4]
        args = struct.unpack(f"<{row.handler_args}I", self.read(esp + 4, 4 * row.handler_args))
        try:
            result = row.handler(self, *args)
        except ProcessExit as end:
            end.normal = end.normal and self._called_by_entry(return_address)
            raise
        if hasattr(result, "send"):
            self._advance(_PendingImport(row, esp, return_address, result), None)
        else:
            self._finish_import(row, esp, return_address, result)

    def _called_by_entry(self, return_address):
        rva = return_address - self.base  # a call that ends a function returns past its end
        return any(start == self.image.entry_rva and start < rva <= start + size
                   for start, size, _ in self.map.functions)

    def _finish_import(self, row, esp, return_address, result):
        self.uc.reg_write(UC_X86_REG_EAX, (result or 0) & 0xFFFFFFFF)
        self.uc.reg_write(UC_X86_REG_ECX, POISON)  # the callee may clobber them; the caller must not care
        self.uc.reg_write(UC_X86_REG_EDX, POISON)
        self.uc.reg_write(UC_X86_REG_ESP, esp + 4 + row.arg_bytes)
        self.uc.reg_write(UC_X86_REG_EIP, return_address)

    def _advance(self, pending, value):
        try:
            request = pending.generator.send(value)
        except StopIteration as done:
            self._finish_import(pending.row, pending.esp, pending.return_address, done.value)
            return
        self._enter_callback(pending, request)

    def _enter_callback(self, pending, request):
        """Calls request.address like Windows calls a window procedure, on the
        guest's stack below the import's own arguments."""
        esp = self.uc.reg_read(UC_X86_REG_ESP)
        pending.callback = (esp, self._registers(), request.address)
        self.pending.append(pending)
        frame = struct.pack(f"<I{len(request.args)}I", CALLBACK_RETURN, *[a & 0xFFFFFFFF for a in request.args])
        esp -= len(frame)
        self.write(esp, frame)
        self.uc.reg_write(UC_X86_REG_ESP, esp)
        self.uc.reg_write(UC_X86_REG_EFLAGS, self.uc.reg_read(UC_X86_REG_EFLAGS) & ~0x400)  # DF clear
        self.uc.reg_write(UC_X86_REG_EIP, request.address)

    def _callback_returned(self):
        pending = self.pending.pop()
        esp_before, registers, address = pending.callback
        esp = self.uc.reg_read(UC_X86_REG_ESP)
        name = self.where(address)
        if esp != esp_before:
            raise self._fault(f"the callback {name} returns with ESP {esp:#010x}, expected {esp_before:#010x} "
                              f"(off by {esp - esp_before:+d}: not stdcall with its argument count?)")
        for (reg, _), before, after in zip(CALLEE_SAVED, registers, self._registers()):
            if before != after:
                raise self._fault(f"the callback {name} returns with {reg} {after:#010x}, called with {before:#010x}")
        self.last_import = (pending.row, pending.return_address)
        self._advance(pending, self.uc.reg_read(UC_X86_REG_EAX))

    # ---------------------------------------------------------------- running

    def run(self):
        """Runs the entry point until the process ends; returns the ProcessExit."""
        esp = self.uc.reg_read(UC_X86_REG_ESP) - 4
        self._write_u32(esp, GUEST_EXIT)
        self.uc.reg_write(UC_X86_REG_ESP, esp)
        try:
            self.uc.emu_start(self.base + self.image.entry_rva, 0, timeout=RUN_SECONDS * 1000000)
        except UcError as error:
            if not self.failure:
                raise self._fault(f"the CPU stopped: {error}")
        if isinstance(self.failure, ProcessExit):
            return self.failure
        if self.failure:
            raise self.failure
        raise self._fault(f"the process did not end within {RUN_SECONDS} s")
