#!/usr/bin/env python3
"""The application manifest as the built image carries it (resource type 24,
number 1), read out of the image's resource section and compared element by
element with what the system must find: the version 6 common controls,
elevation asked for in the form that Windows XP accepts (the asm.v2
namespace declared once, on trustInfo itself) and the supported systems
from Vista to Windows 10 and 11.

    image_manifest.py IMAGE.exe
"""
import struct
import sys
from xml.dom import minidom

ASM_V1 = 'urn:schemas-microsoft-com:asm.v1'
ASM_V2 = 'urn:schemas-microsoft-com:asm.v2'
COMPAT = 'urn:schemas-microsoft-com:compatibility.v1'
RT_MANIFEST = 24

SUPPORTED_OS = [
    '{e2011457-1546-43c5-a5fe-008deee3d3f0}',  # Vista
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}',  # 7
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}',  # 8
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}',  # 8.1
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}',  # 10 and 11
]


def E(name, namespace, attributes=None, text=None, children=()):
    return (name, namespace, attributes or {}, text, list(children))


# Every element, its namespace, its attributes exactly (namespace
# declarations included) and its children in order.
EXPECTED = E('assembly', ASM_V1, {'xmlns': ASM_V1, 'manifestVersion': '1.0'}, children=[
    E('assemblyIdentity', ASM_V1, {'version': '1.0.0.0', 'processorArchitecture': 'X86',
                                   'name': 'Tarnwell.Scrivlet.Setup', 'type': 'win32'}),
    E('description', ASM_V1, text='Scrivlet'),
    E('dependency', ASM_V1, children=[
        E('dependentAssembly', ASM_V1, children=[
            E('assemblyIdentity', ASM_V1, {'type': 'win32', 'name': 'Microsoft.Windows.Common-Controls',
                                           'version': '6.0.0.0', 'processorArchitecture': 'X86',
                                           'publicKeyToken': '6595b64144ccf1df', 'language': '*'}),
        ]),
    ]),
    E('trustInfo', ASM_V2, {'xmlns': ASM_V2}, children=[
        E('security', ASM_V2, children=[
            E('requestedPrivileges', ASM_V2, children=[
                E('requestedExecutionLevel', ASM_V2, {'level': 'requireAdministrator', 'uiAccess': 'false'}),
            ]),
        ]),
    ]),
    E('compatibility', COMPAT, {'xmlns': COMPAT}, children=[
        E('application', COMPAT, children=[E('supportedOS', COMPAT, {'Id': i}) for i in SUPPORTED_OS]),
    ]),
])


def resource_manifests(image):
    """(number, language, bytes) of every manifest in the resource section."""
    lfanew = struct.unpack_from('<I', image, 0x3C)[0]
    assert image[lfanew:lfanew + 4] == b'PE\0\0', 'not a PE image'
    sections, optional_size = struct.unpack_from('<H12xH', image, lfanew + 6)
    optional = lfanew + 24
    assert struct.unpack_from('<H', image, optional)[0] == 0x10B, 'not a 32-bit image'
    resource_rva, resource_size = struct.unpack_from('<II', image, optional + 96 + 2 * 8)
    assert resource_rva and resource_size, 'no resource directory'
    table = optional + optional_size
    layout = [struct.unpack_from('<8xIIII', image, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for vsize, vaddr, rsize, raw in layout:
            if vaddr <= rva < vaddr + max(vsize, rsize):
                return raw + rva - vaddr
        raise AssertionError('RVA %#x lies in no section' % rva)

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from('<12xHH', image, base + directory)
        for i in range(named + numbered):
            ident, target = struct.unpack_from('<II', image, base + directory + 16 + 8 * i)
            yield ident, target

    found = []
    for kind, types in entries(0):
        if kind != RT_MANIFEST:
            continue
        assert types & 0x80000000, 'manifest type without a directory'
        for number, names in entries(types & 0x7FFFFFFF):
            for language, leaf in entries(names & 0x7FFFFFFF):
                assert not leaf & 0x80000000, 'a language entry that is a directory'
                rva, size = struct.unpack_from('<II', image, base + leaf)
                found.append((number, language, image[offset(rva):offset(rva) + size]))
    return found


def compare(node, expected, path, problems):
    name, namespace, attributes, text, children = expected
    here = '%s/%s' % (path, name)
    if node.localName != name or node.namespaceURI != namespace or node.prefix:
        problems.append('%s: found <%s> in namespace %s' % (here, node.tagName, node.namespaceURI))
        return
    found = {a.name: a.value for a in node.attributes.values()}
    if found != attributes:
        problems.append('%s: attributes %s, expected %s' % (here, found, attributes))
    elements = [c for c in node.childNodes if c.nodeType == c.ELEMENT_NODE]
    own_text = ''.join(c.data for c in node.childNodes if c.nodeType == c.TEXT_NODE).strip()
    if own_text != (text or ''):
        problems.append('%s: text %r, expected %r' % (here, own_text, text))
    if [e.localName for e in elements] != [c[0] for c in children]:
        problems.append('%s: children %s, expected %s' % (here, [e.tagName for e in elements],
                                                          [c[0] for c in children]))
        return
    for element, child in zip(elements, children):
        compare(element, child, here, problems)


def main():
    try:
        image = open(sys.argv[1], 'rb').read()
    except FileNotFoundError:
        print('SKIP: %s is not built' % sys.argv[1])
        sys.exit(77)
    manifests = resource_manifests(image)
    assert [(n, l) for n, l, _ in manifests] == [(1, 0x409)], \
        'manifests (number, language): %s, expected one, 1 in English (United States)' % \
        [(n, hex(l)) for n, l, _ in manifests]
    data = manifests[0][2]
    assert data.startswith(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'), data[:60]
    document = minidom.parseString(data)
    problems = []
    compare(document.documentElement, EXPECTED, '', problems)
    for problem in problems:
        print('FAIL manifest:', problem)
    if problems:
        sys.exit(1)
    print('manifest: %d bytes, every element as expected' % len(data))


if __name__ == '__main__':
    main()
