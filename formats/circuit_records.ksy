meta:
  id: circuit_records
  title: Component records of circuit formats 3 to 7, and the pieces they share
  endian: le
doc: |
  The stored structures that several circuit formats share: the component record
  of formats 7 and 6 (TCompoRec, V6CompoRec), the record of formats 5, 4 and 3
  (V4CompoRec, V3CompoRec), their connection links, side-block entries and the
  side-block data behind them, wide and counted texts, and the area section of
  formats 3 and 4. The formats import this file; it parses nothing by itself.

  Field ids are the project's names of the fields in snake case (TypeId is
  type_id); `-orig-id` holds the name as the project's layouts spell it.
  Every type here is used through a parameter or a sized field, never through
  `_root` or `_parent`, so that any format can import it.
types:
  wide_text:
    doc: |
      A text of UTF-16 code units closed by a NUL unit within its field; the
      user gives the field's size. `text` holds the units up to the first NUL
      (all of them when the field holds none). Formats 6 and 7 store their
      prefix, texts and title this way.
    seq:
      - id: units
        type: u2
        repeat: until
        repeat-until: _ == 0 or _io.eof
        doc: The code units up to and with the first NUL, or all of the field.
    instances:
      length:
        value: 'units.last == 0 ? units.size - 1 : units.size'
        doc: Number of code units before the first NUL.
      text:
        pos: 0
        size: length * 2
        type: str
        encoding: UTF-16LE
        doc: The text as stored.

  counted_string:
    doc: |
      A counted single-byte text of formats 3 to 5: a length byte, then
      `capacity` characters. An open takes the smaller of the length and the
      capacity and stops at a zero byte within them, so a length byte above
      the capacity yields the characters that the field holds.
    params:
      - id: capacity
        type: u1
        doc: Characters the field holds (9 for a prefix, 15 for a text, 20 for a title).
    seq:
      - id: length
        type: u1
        doc: The stored length byte.
      - id: text
        size: 'length < capacity ? length : capacity'
        type: str
        encoding: windows-1252
        terminator: 0
        doc: |
          The characters an open takes. They are bytes of the system ANSI code
          page, which is a setting of the host (1252 unless it says otherwise):
          Kaitai fixes the encoding, so a host with another code page reads the
          same bytes as other characters.
      - id: unused
        size: 'capacity - (length < capacity ? length : capacity)'
        doc: The rest of the field, which no open takes.

  compo_link:
    -orig-id: TCompoLink
    doc: One connection point of a component (12 bytes).
    seq:
      - id: offset_x
        -orig-id: OffsetX
        type: s2
        doc: X offset of the connection point within the component.
      - id: offset_y
        -orig-id: OffsetY
        type: s2
        doc: Y offset of the connection point within the component.
      - id: type_id
        -orig-id: TypeId
        type: u4
        doc: TypeId of the linked component; 0 = the point is not connected.
      - id: number
        -orig-id: Number
        type: u2
        doc: Number of the linked component; (TypeId, Number) names it.
      - id: peer_slot
        -orig-id: PeerSlot
        type: u1
        doc: Index of the link entry on the linked component that points back.
      - id: link_aux
        -orig-id: LinkAux
        type: u1
        doc: Last byte of the link, carried unchanged.

  point_pair:
    -orig-id: TPointPair
    doc: One coordinate pair of a wire route.
    seq:
      - id: x
        -orig-id: X
        type: s2
        doc: X of a corner of the route, on the sheet.
      - id: y
        -orig-id: Y
        type: s2
        doc: Y of a corner of the route, on the sheet.

  point_group:
    doc: The 20 coordinate pairs that belong to one link entry (80 bytes).
    seq:
      - id: pairs
        type: point_pair
        repeat: expr
        repeat-expr: 20
        doc: The pairs in route order; the unused ones are (0, 0).

  side_block:
    -orig-id: TSideBlock
    doc: A side-block entry of the format-7 record (16 bytes).
    seq:
      - id: type_id
        -orig-id: TypeId
        type: u4
        doc: TypeId of the module that owns the block's data.
      - id: size
        -orig-id: Size
        type: u2
        doc: Length of the block's data in bytes; 0 = the block is not used.
      - id: pad6
        size: 2
        doc: Alignment.
      - id: data
        -orig-id: Data
        type: u8
        doc: The block's address when it was saved; it means nothing in a file, and an open sets it anew.

  old_side_entry:
    -orig-id: TOldSideBlock
    doc: A side-block entry of the records of formats 3 to 6 (12 bytes).
    seq:
      - id: type_id
        -orig-id: TypeId
        type: u4
        doc: TypeId of the module that owns the block's data.
      - id: size
        -orig-id: Size
        type: u2
        doc: Length of the block's data in bytes; 0 = the block is not used.
      - id: unused6
        size: 6
        doc: Six bytes that no open takes.

  side_block_data:
    doc: |
      The data of one used side block, behind the record (and its area data)
      in table order. An open reads blocks 0, 1, ... up to the first whose
      Size is 0; the data of a block whose TypeId no loaded module serves are
      skipped and the blocks behind it move down one place, which a
      description of the file cannot know: it shows every block's data.
    params:
      - id: type_id
        type: u4
        doc: TypeId of the block's entry in the record.
      - id: size
        type: u2
        doc: Size of the block's entry in the record.
      - id: next_size
        type: u2
        doc: Size of the next entry of the table (0 behind block 19).
    seq:
      - id: data
        size: size
        doc: The block's data.
    instances:
      ends_list:
        value: next_size == 0
        doc: No used block follows this one.

  compo_rec:
    -orig-id: TCompoRec
    doc: |
      The component record of format 7 (TCompoRec, 6680 bytes: the host's
      record as it lies in memory) and of format 6 (V6CompoRec, 6584 bytes).
      Up to the end of the texts both have the same fields at the same
      offsets; behind them format 6 has its own tail.
    params:
      - id: version
        type: u1
        doc: The format, 7 or 6.
    seq:
      - id: type_id
        -orig-id: TypeId
        type: u4
        doc: Component type; selects the component module whose TypeId is equal.
      - id: sub_type
        -orig-id: SubType
        type: u2
        doc: Variant of the component within its module.
      - id: prefix
        -orig-id: Prefix
        type: wide_text
        size: 20
        doc: |
          Label prefix shown before Number: 10 UTF-16 units. Format 7 is read
          as stored; format 6 keeps at most 9 units, closed by a NUL.
      - id: pad26
        -orig-id: Pad26
        size: 2
        doc: Alignment.
      - id: pos_x
        -orig-id: PosX
        type: s4
        doc: X position on the sheet.
      - id: pos_y
        -orig-id: PosY
        type: s4
        doc: Y position on the sheet.
      - id: width
        -orig-id: Width
        type: u2
        doc: First extent of the component's drawing.
      - id: height
        -orig-id: Height
        type: u2
        doc: Second extent of the component's drawing.
      - id: host_word40
        -orig-id: HostWord40
        type: u2
        doc: Host value, carried unchanged.
      - id: host_word42
        -orig-id: HostWord42
        type: u2
        doc: Host value; format 7 carries it, an open of format 6 does not take it.
      - id: number
        -orig-id: Number
        type: u2
        doc: The component's number within its numbering slot (a merge adds the slot's maximum).
      - id: angle
        -orig-id: Angle
        type: s2
        doc: Rotation in degrees.
      - id: style
        -orig-id: Style
        type: u2
        doc: Style word of the component.
      - id: link_count
        -orig-id: LinkCount
        type: u2
        doc: Number of connection points, 0..61; link entries 0 .. LinkCount - 1 are in use.
      - id: links
        -orig-id: Links
        type: compo_link
        repeat: expr
        repeat-expr: 61
        doc: One entry per connection point; entry k at 52 + 12k.
      - id: points
        -orig-id: Points
        type: point_group
        repeat: expr
        repeat-expr: 61
        doc: For each link entry k, the 20 coordinate pairs of its wire route; pair j at 784 + 80k + 4j.
      - id: host_word5664
        -orig-id: HostWord5664
        type: u2
        doc: Host value; format 7 carries it, an open of format 6 does not take it.
      - id: texts
        -orig-id: Texts
        type: wide_text
        size: 32
        repeat: expr
        repeat-expr: 20
        doc: |
          20 texts of 16 UTF-16 units; text j at 5666 + 32j. Format 7 is read
          as stored; format 6 keeps at most 15 units of each, closed by a NUL.
      # ---- behind the texts (+6306) the two formats differ
      - id: pad6306
        -orig-id: Pad6306
        size: 6
        if: version == 7
        doc: Alignment.
      - id: side_blocks
        -orig-id: SideBlocks
        type: side_block
        repeat: expr
        repeat-expr: 20
        if: version == 7
        doc: |
          Data blocks attached to the component, each owned by the module of
          its TypeId; packed: the used blocks come first, the first with Size 0
          ends them. Their data follow the record and its area data.
      - id: gap6306
        size: 2
        if: version == 6
        doc: Not read.
      - id: side_table
        -orig-id: SideTable
        type: old_side_entry
        repeat: expr
        repeat-expr: 20
        if: version == 6
        doc: The side-block table; an open copies TypeId and Size of entry k into SideBlocks[k].
      - id: aspect
        -orig-id: Aspect
        type: s2
        doc: Aspect word (at +6632 in format 7, +6548 in format 6).
      - id: texts_mode
        -orig-id: TextsMode
        type: u1
        doc: How the texts are shown.
      - id: selected
        -orig-id: Selected
        type: u1
        doc: 1 when the component is selected; a merge clears it.
      - id: pad6636
        -orig-id: Pad6636
        size: 4
        if: version == 7
        doc: Alignment.
      - id: mod_data
        -orig-id: ModData
        type: u8
        if: version == 7
        doc: |
          Address of the module's data block when the record was saved; it
          means nothing in a file: an open takes the block's size from the
          module's MemDonDll and gets the block from the host.
      - id: host_bytes6648
        -orig-id: HostBytes6648
        size: 16
        if: version == 7
        doc: Host values, carried unchanged.
      - id: mod_data_size
        -orig-id: ModDataSize
        type: u2
        if: version == 7
        doc: Size of the module's data block when saved; an open replaces it with the module's MemDonDll.
      - id: area_size
        -orig-id: AreaSize
        type: u2
        if: version == 7
        doc: |
          Size of the area data when saved: a save writes AreaSize bytes of
          area data behind the record when AreaData was not null. An open does
          not read this value: it reads as many bytes as the component's
          module reports with AreaCompo (see the area data of the entry).
      - id: pad6668
        -orig-id: Pad6668
        size: 4
        if: version == 7
        doc: Alignment.
      - id: area_data
        -orig-id: AreaData
        type: u8
        if: version == 7
        doc: |
          Address of the area data when saved; nonzero when a save wrote
          AreaSize bytes of area data behind the record. An open sets it anew.
      # ---- the tail of format 6
      - id: stored_mod_data
        -orig-id: StoredModData
        type: u4
        if: version == 6
        doc: The module data's address when saved; not taken over.
      - id: unused6556
        size: 20
        if: version == 6
        doc: Not read.
      - id: stored_mod_data_size
        -orig-id: StoredModDataSize
        type: u2
        if: version == 6
        doc: ModDataSize when saved; not taken over (the module's MemDonDll decides).
      - id: stored_area_size
        -orig-id: StoredAreaSize
        type: u2
        if: version == 6
        doc: |
          AreaSize when saved: the length of the area data that a writer put
          behind the record when StoredAreaData was not null. An open does not
          read it; the length it reads is what the module's AreaCompo reports.
      - id: stored_area_data
        -orig-id: StoredAreaData
        type: u4
        if: version == 6
        doc: The area data's address when saved; nonzero when area data follow the record.

  old_compo_rec:
    -orig-id: OldCompoRec
    doc: |
      The component record of formats 5 and 4 (V4CompoRec, 6248 bytes) and of
      format 3 (V3CompoRec, 6224 bytes). Every field that both hold lies at the
      same offset; texts are counted single-byte strings.
    params:
      - id: version
        type: u1
        doc: The format, 5, 4 or 3.
    seq:
      - id: type_id
        -orig-id: TypeId
        type: u4
        doc: Component type; selects the component module whose TypeId is equal.
      - id: sub_type
        -orig-id: SubType
        type: u2
        doc: Variant of the component within its module.
      - id: prefix
        -orig-id: Prefix
        type: counted_string(9)
        doc: Label prefix shown before Number, a counted string of capacity 9.
      - id: pos_x
        -orig-id: PosX
        type: s4
        doc: X position on the sheet.
      - id: pos_y
        -orig-id: PosY
        type: s4
        doc: Y position on the sheet.
      - id: width
        -orig-id: Width
        type: u2
        doc: First extent of the drawing; an open of format 3 does not take it.
      - id: height
        -orig-id: Height
        type: u2
        doc: Second extent of the drawing; an open of format 3 does not take it.
      - id: unused28
        -orig-id: Unused28
        type: u4
        doc: Not read.
      - id: number
        -orig-id: Number
        type: u2
        doc: The component's number within its numbering slot.
      - id: angle
        -orig-id: Angle
        type: s2
        doc: Rotation in degrees.
      - id: style
        -orig-id: Style
        type: u2
        doc: Style word of the component.
      - id: link_count
        -orig-id: LinkCount
        type: u2
        doc: Number of connection points, 0..61.
      - id: links
        -orig-id: Links
        type: compo_link
        repeat: expr
        repeat-expr: 61
        doc: |
          One entry per connection point, laid out as in TCompoRec; entry k at
          40 + 12k. An open of format 3 takes TypeId, Number, PeerSlot and
          LinkAux, not the offsets.
      - id: points
        -orig-id: Points
        type: point_group
        repeat: expr
        repeat-expr: 61
        if: version != 3
        doc: |
          The stored wire routes (formats 4 and 5): format 5 takes them, an open
          of format 4 clears them and lets the module's PointCompo rebuild them.
      - id: unused5652
        size: 2
        if: version != 3
        doc: Not read.
      - id: unused772
        size: 4882
        if: version == 3
        doc: Format 3 keeps no wire routes here; not read.
      - id: texts
        -orig-id: Texts
        type: counted_string(15)
        repeat: expr
        repeat-expr: 20
        doc: |
          20 counted strings of capacity 15; text k at 5654 + 16k. An open of
          format 3 moves texts 2 to 5 of component type 0x0AC1C8B3 to places
          3 to 6, empties its text 2 and leaves texts 6 to 19 unused.
      - id: unused5974
        size: 2
        doc: Not read.
      - id: side_table
        -orig-id: SideTable
        type: old_side_entry
        repeat: expr
        repeat-expr: 20
        doc: The side-block table; an open copies TypeId and Size of entry k into SideBlocks[k].
      - id: aspect
        -orig-id: Aspect
        type: s2
        doc: Aspect word.
      - id: texts_mode
        -orig-id: TextsMode
        type: u1
        doc: How the texts are shown.
      - id: unused6219
        size: 23
        if: version != 3
        doc: Not read; these formats keep no Selected.
      - id: stored_area_size
        -orig-id: StoredAreaSize
        type: u2
        if: version != 3
        doc: |
          Format 5: L, the length of the area data behind the record. Format 4
          stores it too but keeps its area data in the area section.
      - id: unused6244
        size: 4
        if: version != 3
        doc: Not read.
      - id: unused6219_v3
        size: 5
        if: version == 3
        doc: Not read.

  area_section:
    doc: |
      The area data of formats 3 and 4, behind the last component entry: a
      count, then the blocks. Each block names the component it belongs to.
    seq:
      - id: area_block_count
        -orig-id: AreaBlockCount
        type: u2
        doc: M, the number of area blocks.
      - id: blocks
        type: area_block
        repeat: expr
        repeat-expr: area_block_count
        doc: The M area blocks.

  area_block:
    doc: |
      One area block: its header and, when HasData is nonzero, DataLength bytes.
      An open reads them into the area data of component CompoIndex when its
      module's AreaSize equals DataLength; for the two curve types 0x275395C5
      and 0x275395C9 it fills the start of the block with a shorter or longer
      DataLength and sets the f64 at offset 2968 (0.01 and 1e20); otherwise it
      skips them. Kaitai cannot know the module's size, so the block shows the
      bytes as stored.
    seq:
      - id: header
        type: v4_area_header
        doc: The 152-byte header.
      - id: data
        size: header.data_length
        if: header.has_data != 0
        doc: The stored area data.

  v4_area_header:
    -orig-id: V4AreaHeader
    doc: Header of an area block (152 bytes).
    seq:
      - id: type_id
        -orig-id: TypeId
        type: u4
        doc: Type of the component whose area data follow; an open takes the block's type from here.
      - id: unused4
        -orig-id: Unused4
        type: u4
        doc: Not read.
      - id: compo_index
        -orig-id: CompoIndex
        type: s4
        doc: Position of the component among the file's component entries, from 0.
      - id: unused12
        size: 36
        doc: Not read.
      - id: data_length
        -orig-id: DataLength
        type: s4
        doc: Number of data bytes behind the header.
      - id: has_data
        -orig-id: HasData
        type: s4
        doc: Nonzero when DataLength bytes follow; 0 when nothing follows.
      - id: unused56
        size: 96
        doc: Not read.
