meta:
  id: circuit
  title: Circuit file of any format from 2 to 7
  file-extension: cir
  endian: le
  imports:
    - circuit_v2
    - circuit_v3
    - circuit_v4
    - circuit_v5
    - circuit_v6
    - circuit_v7
doc: |
  A circuit file of any supported format: the i32 at its head names the
  format, and `contents` parses the whole file with that format's
  description. Open a file with this description when its format is not known.
seq:
  - id: version
    -orig-id: Version
    type: s4
    doc: The format version, 2 to 7; an open refuses any other.
instances:
  contents:
    pos: 0
    type:
      switch-on: version
      cases:
        2: circuit_v2
        3: circuit_v3
        4: circuit_v4
        5: circuit_v5
        6: circuit_v6
        7: circuit_v7
    doc: The file parsed by the description of its format.
