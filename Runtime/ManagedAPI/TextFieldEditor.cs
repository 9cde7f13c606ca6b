using System;
using System.Collections.Generic;

namespace QueltEngine
{
    // The editing state of one text field: its text, a cursor and a selection
    // anchor, the field's rectangle and style, and the moves, selections and
    // edits that keys and the mouse make. Indices lie between UTF-16 code
    // units, 0 to the text's length. The GUI keeps one per text-field control
    // as the control's state object.
    public class TextFieldEditor : IKeyboardControlListener
    {
        // Edit operations, by the codes the key bindings hold.
        enum EditOp
        {
            MoveLeft = 0,
            MoveRight = 1,
            MoveUp = 2,
            MoveDown = 3,
            MoveLineStart = 4,
            MoveLineEnd = 5,
            MoveTextStart = 6,
            MoveTextEnd = 7,
            MovePageUp = 8,
            MovePageDown = 9,
            MoveGraphicalLineStart = 10,
            MoveGraphicalLineEnd = 11,
            MoveWordLeft = 12,
            MoveWordRight = 13,
            MoveParagraphForward = 14,
            MoveParagraphBackward = 15,
            MoveToStartOfNextWord = 16,
            MoveToEndOfPreviousWord = 17,
            SelectLeft = 18,
            SelectRight = 19,
            SelectUp = 20,
            SelectDown = 21,
            SelectTextStart = 22,
            SelectTextEnd = 23,
            SelectPageUp = 24,
            SelectPageDown = 25,
            ExpandSelectGraphicalLineStart = 26,
            ExpandSelectGraphicalLineEnd = 27,
            SelectGraphicalLineStart = 28,
            SelectGraphicalLineEnd = 29,
            SelectWordLeft = 30,
            SelectWordRight = 31,
            SelectToEndOfPreviousWord = 32,
            SelectToStartOfNextWord = 33,
            SelectParagraphBackward = 34,
            SelectParagraphForward = 35,
            Delete = 36,
            Backspace = 37,
            DeleteWordBack = 38,
            DeleteWordForward = 39,
            Cut = 40,
            Copy = 41,
            Paste = 42,
            SelectAll = 43,
            SelectNone = 44,
            ScrollStart = 45,
            ScrollEnd = 46,
            ScrollPageUp = 47,
            ScrollPageDown = 48,
        }

        const int kWhiteSpace = 3;
        const int kWordCharacter = 0;
        const int kOtherCharacter = 1;

        public iPhoneKeyboard keyboard;
        public GUIContentRecord content = new GUIContentRecord();
        public GUIStyle style = GUIStyle.none;
        string m_UndoText;
        public int pos;
        public int selectPos;
        public int controlID;
        public Rect position;
        public bool multiline;
        bool m_VerticalMove;
        public bool isPasswordField;
        public Vector2 scrollOffset = Vector2.zero;
        Vector2 m_CursorPixelPosition;
        Vector2 m_AnchorPixelPosition;
        bool m_DragSnapping;
        int m_DragStart;
        bool m_SnapToParagraphs;
        bool m_WordSelected;
        int m_AltCursor = -1;
        int m_UndoPos;
        int m_UndoSelectPos;

        static Dictionary<Event, EditOp> s_KeyBindings;

        string text
        {
            get { return content.text ?? ""; }
            set { content.text = value; }
        }

        public int altCursorPosition
        {
            get { return m_AltCursor; }
        }

        // Where the anchor was drawn when the cursor positions were last
        // worked out.
        internal Vector2 anchorPixelPosition
        {
            get { return m_AnchorPixelPosition; }
        }

        // Moves, selection changes and edits drop the vertical-move memory
        // and the drop position.
        void Reset()
        {
            m_VerticalMove = false;
            m_AltCursor = -1;
        }

        public void ClearAltCursor()
        {
            Reset();
        }

        public void ClampIndices()
        {
            int n = text.Length;
            pos = Math.Max(0, Math.Min(pos, n));
            selectPos = Math.Max(0, Math.Min(selectPos, n));
            if (m_AltCursor > n)
                m_AltCursor = n;
        }

        public bool hasSelection
        {
            get { return pos != selectPos; }
        }

        public string SelectedText
        {
            get
            {
                int n = text.Length;
                int c = Math.Min(pos, n), a = Math.Min(selectPos, n);
                if (c == a)
                    return "";
                int lo = Math.Min(c, a), hi = Math.Max(c, a);
                return text.Substring(lo, hi - lo);
            }
        }

        public static int CharacterClass(char c)
        {
            if (char.IsWhiteSpace(c))
                return kWhiteSpace;
            if (char.IsLetterOrDigit(c) || c == '\'')
                return kWordCharacter;
            return kOtherCharacter;
        }

        public static bool IsWordCharacter(char c)
        {
            return char.IsLetterOrDigit(c) || c == '\'';
        }

        // Index searches.

        int RunBoundary(int i, int direction)
        {
            string t = text;
            int n = t.Length;
            if (i < 0 || i >= n)
                return i;
            int kind = CharacterClass(t[i]);
            int at = i;
            for (;;)
            {
                int next = at + direction;
                if (next < 0)
                    return 0;
                if (next >= n)
                    return n;
                if (CharacterClass(t[next]) != kind)
                    return direction > 0 ? next : next + 1;
                at = next;
            }
        }

        int NextWordBoundary(int i)
        {
            string t = text;
            int n = t.Length;
            if (i >= n)
                return n;
            int kind = CharacterClass(t[i]);
            if (kind != kWhiteSpace)
            {
                while (i < n && CharacterClass(t[i]) == kind)
                    ++i;
            }
            else if (t[i] == '\t' || t[i] == '\n')
                return i + 1;
            if (i == n)
                return n;
            if (t[i] == ' ')
            {
                while (i < n && CharacterClass(t[i]) == kWhiteSpace)
                    ++i;
            }
            return i;
        }

        int PreviousWordBoundary(int i)
        {
            string t = text;
            if (i <= 0)
                return 0;
            --i;
            while (i > 0 && t[i] == ' ')
                --i;
            int kind = CharacterClass(t[i]);
            if (kind != kWhiteSpace)
            {
                while (i > 0 && CharacterClass(t[i - 1]) == kind)
                    --i;
            }
            return i;
        }

        int WordEnd(int i)
        {
            string t = text;
            int n = t.Length;
            while (i < n && !IsWordCharacter(t[i]))
                ++i;
            while (i < n && IsWordCharacter(t[i]))
                ++i;
            return Math.Min(i, n);
        }

        int WordStart(int i)
        {
            string t = text;
            int at = i - 1;
            while (at > 0 && at < t.Length && !IsWordCharacter(t[at]))
                --at;
            while (at >= 0 && at < t.Length && IsWordCharacter(t[at]))
                --at;
            return Math.Max(0, Math.Min(at + 1, t.Length));
        }

        int IndexOfLineFeedFrom(int start)
        {
            string t = text;
            if (start >= t.Length)
                return -1;
            return t.IndexOf('\n', Math.Max(start, 0));
        }

        int LastLineFeedAtOrBefore(int start)
        {
            string t = text;
            if (start < 0 || t.Length == 0)
                return -1;
            return t.LastIndexOf('\n', Math.Min(start, t.Length - 1));
        }

        int IndexAtPoint(Vector2 point)
        {
            return style.GetCursorStringIndex(position, content, point);
        }

        int VisualLineStart(int i)
        {
            Vector2 p = style.GetCursorPixelPosition(position, content, i);
            return IndexAtPoint(new Vector2(0, p.y));
        }

        int VisualLineEnd(int i)
        {
            Vector2 p = style.GetCursorPixelPosition(position, content, i);
            return IndexAtPoint(new Vector2((float)((double)p.x + 5000.0), p.y));
        }

        void UpdateCursorPixelPositions()
        {
            if (m_VerticalMove)
                return;
            m_CursorPixelPosition = style.GetCursorPixelPosition(position, content, pos);
            m_AnchorPixelPosition = style.GetCursorPixelPosition(position, content, selectPos);
        }

        // Moves.

        public void MoveLeft()
        {
            if (hasSelection)
                pos = selectPos = Math.Min(pos, selectPos);
            else
                pos = selectPos = Math.Max(pos - 1, 0);
            Reset();
        }

        public void MoveRight()
        {
            Reset();
            if (hasSelection)
                pos = selectPos = Math.Max(pos, selectPos);
            else
                pos = selectPos = Math.Min(pos + 1, text.Length);
        }

        public void MoveUp()
        {
            pos = selectPos = Math.Max(pos, selectPos);
            UpdateCursorPixelPositions();
            m_CursorPixelPosition.y = (float)((double)m_CursorPixelPosition.y - 1.0);
            pos = selectPos = IndexAtPoint(m_CursorPixelPosition);
            if (pos <= 0)
                Reset();
        }

        public void MoveDown()
        {
            pos = selectPos = Math.Min(pos, selectPos);
            UpdateCursorPixelPositions();
            m_CursorPixelPosition.y = (float)((double)m_CursorPixelPosition.y + style.lineHeight + 5.0);
            pos = selectPos = IndexAtPoint(m_CursorPixelPosition);
            if (pos == text.Length)
                Reset();
        }

        public void MoveLineStart()
        {
            int from = Math.Min(pos, selectPos);
            int lineFeed = LastLineFeedAtOrBefore(from - 1);
            pos = selectPos = lineFeed + 1;
        }

        public void MoveLineEnd()
        {
            int from = Math.Max(pos, selectPos);
            int lineFeed = IndexOfLineFeedFrom(from);
            pos = selectPos = lineFeed >= 0 ? lineFeed : text.Length;
        }

        public void MoveTextStart()
        {
            pos = selectPos = 0;
        }

        public void MoveTextEnd()
        {
            pos = selectPos = text.Length;
        }

        public void MoveGraphicalLineStart()
        {
            pos = selectPos = VisualLineStart(Math.Min(pos, selectPos));
        }

        public void MoveGraphicalLineEnd()
        {
            pos = selectPos = VisualLineEnd(Math.Max(pos, selectPos));
        }

        public void MoveWordLeft()
        {
            pos = selectPos = WordStart(Math.Min(pos, selectPos));
        }

        public void MoveWordRight()
        {
            pos = selectPos = WordEnd(Math.Max(pos, selectPos));
            Reset();
        }

        public void MoveToStartOfNextWord()
        {
            Reset();
            if (hasSelection)
                MoveRight();
            else
                pos = selectPos = NextWordBoundary(pos);
        }

        public void MoveToEndOfPreviousWord()
        {
            Reset();
            if (hasSelection)
                MoveLeft();
            else
                pos = selectPos = PreviousWordBoundary(pos);
        }

        public void MoveParagraphForward()
        {
            pos = Math.Max(pos, selectPos);
            int n = text.Length;
            if (pos < n)
            {
                int lineFeed = IndexOfLineFeedFrom(pos + 1);
                pos = selectPos = lineFeed >= 0 ? lineFeed : n;
            }
        }

        public void MoveParagraphBackward()
        {
            pos = Math.Min(pos, selectPos);
            if (pos > 1)
                pos = selectPos = LastLineFeedAtOrBefore(pos - 2) + 1;
            else
                pos = selectPos = 0;
        }

        // Selections.

        public void SelectLeft()
        {
            if (m_WordSelected && pos > selectPos)
                SwapEnds();
            m_WordSelected = false;
            pos = Math.Max(pos - 1, 0);
        }

        public void SelectRight()
        {
            if (m_WordSelected && pos < selectPos)
                SwapEnds();
            m_WordSelected = false;
            pos = Math.Min(pos + 1, text.Length);
        }

        void SwapEnds()
        {
            int kept = pos;
            pos = selectPos;
            selectPos = kept;
        }

        public void SelectUp()
        {
            UpdateCursorPixelPositions();
            m_CursorPixelPosition.y = (float)((double)m_CursorPixelPosition.y - 1.0);
            pos = IndexAtPoint(m_CursorPixelPosition);
        }

        public void SelectDown()
        {
            UpdateCursorPixelPositions();
            m_CursorPixelPosition.y = (float)((double)m_CursorPixelPosition.y + style.lineHeight + 5.0);
            pos = IndexAtPoint(m_CursorPixelPosition);
        }

        public void SelectTextStart()
        {
            pos = 0;
        }

        public void SelectTextEnd()
        {
            pos = text.Length;
        }

        public void SelectGraphicalLineStart()
        {
            Reset();
            pos = VisualLineStart(pos);
        }

        public void SelectGraphicalLineEnd()
        {
            Reset();
            pos = VisualLineEnd(pos);
        }

        public void ExpandSelectGraphicalLineStart()
        {
            Reset();
            if (pos < selectPos)
                pos = VisualLineStart(pos);
            else
            {
                int oldCursor = pos;
                pos = VisualLineStart(selectPos);
                selectPos = oldCursor;
            }
        }

        public void ExpandSelectGraphicalLineEnd()
        {
            Reset();
            if (pos > selectPos)
                pos = VisualLineEnd(pos);
            else
            {
                int oldCursor = pos;
                pos = VisualLineEnd(selectPos);
                selectPos = oldCursor;
            }
        }

        public void SelectWordRight()
        {
            Reset();
            int oldAnchor = selectPos;
            bool wasBefore = pos < selectPos;
            selectPos = pos;
            MoveWordRight();
            selectPos = oldAnchor;
            if (wasBefore)
                pos = Math.Min(pos, selectPos);
        }

        public void SelectWordLeft()
        {
            Reset();
            int oldAnchor = selectPos;
            bool wasAfter = pos > selectPos;
            selectPos = pos;
            MoveWordLeft();
            selectPos = oldAnchor;
            if (wasAfter)
                pos = Math.Max(pos, selectPos);
        }

        public void SelectToStartOfNextWord()
        {
            Reset();
            pos = NextWordBoundary(pos);
        }

        public void SelectToEndOfPreviousWord()
        {
            Reset();
            pos = PreviousWordBoundary(pos);
        }

        public void SelectParagraphForward()
        {
            Reset();
            bool wasBefore = pos < selectPos;
            int n = text.Length;
            if (pos < n)
            {
                int lineFeed = IndexOfLineFeedFrom(pos + 1);
                pos = lineFeed >= 0 ? lineFeed : n;
                if (wasBefore && pos > selectPos)
                    pos = selectPos;
            }
        }

        public void SelectParagraphBackward()
        {
            Reset();
            bool wasAfter = pos > selectPos;
            if (pos > 1)
                pos = LastLineFeedAtOrBefore(pos - 2) + 1;
            else
                pos = 0;
            if (wasAfter && pos < selectPos)
                pos = selectPos;
        }

        public void SelectAll()
        {
            pos = 0;
            selectPos = text.Length;
            Reset();
        }

        public void SelectNone()
        {
            selectPos = pos;
            Reset();
        }

        public void SelectWordAtCursor()
        {
            Reset();
            selectPos = pos;
            int n = text.Length;
            if (n == 0)
                return;
            if (pos >= n)
                pos = selectPos = n - 1;
            pos = RunBoundary(pos, 1);
            selectPos = RunBoundary(selectPos, -1);
            m_WordSelected = true;
        }

        public void SelectParagraphAtCursor()
        {
            Reset();
            int n = text.Length;
            if (pos < n)
            {
                int lineFeed = IndexOfLineFeedFrom(pos);
                pos = lineFeed >= 0 ? lineFeed + 1 : n;
            }
            if (selectPos != 0)
                selectPos = LastLineFeedAtOrBefore(selectPos - 1) + 1;
        }

        // Editing; each answers whether the text changed.

        public bool RemoveSelection()
        {
            int n = text.Length;
            pos = Math.Min(pos, n);
            selectPos = Math.Min(selectPos, n);
            if (pos == selectPos)
                return false;
            int lo = Math.Min(pos, selectPos), hi = Math.Max(pos, selectPos);
            text = text.Remove(lo, hi - lo);
            pos = selectPos = lo;
            Reset();
            return true;
        }

        public bool Delete()
        {
            if (hasSelection)
                return RemoveSelection();
            if (pos >= text.Length)
                return false;
            text = text.Remove(pos, 1);
            return true;
        }

        public bool Backspace()
        {
            if (hasSelection)
                return RemoveSelection();
            if (pos <= 0)
                return false;
            text = text.Remove(pos - 1, 1);
            pos = selectPos = pos - 1;
            Reset();
            return true;
        }

        public bool DeleteWordBack()
        {
            if (hasSelection)
                return RemoveSelection();
            int start = PreviousWordBoundary(pos);
            if (start == pos)
                return false;
            text = text.Remove(start, pos - start);
            pos = selectPos = start;
            return true;
        }

        public bool DeleteWordForward()
        {
            if (hasSelection)
                return RemoveSelection();
            if (pos >= text.Length)
                return false;
            int end = NextWordBoundary(pos);
            text = text.Remove(pos, end - pos);
            return true;
        }

        public void ReplaceSelectionWith(string replacement)
        {
            RemoveSelection();
            string inserted = replacement ?? "";
            text = text.Insert(pos, inserted);
            pos = selectPos = pos + inserted.Length;
            Reset();
        }

        public void InsertCharacter(char c)
        {
            ReplaceSelectionWith(c.ToString());
        }

        public void Copy()
        {
            if (!hasSelection || isPasswordField)
                return;
            GUIUtility.systemCopyBuffer = SelectedText;
        }

        public bool Cut()
        {
            if (isPasswordField)
                return false;
            Copy();
            return RemoveSelection();
        }

        public bool CanPaste()
        {
            return !string.IsNullOrEmpty(GUIUtility.systemCopyBuffer);
        }

        public bool Paste()
        {
            string buffer = GUIUtility.systemCopyBuffer;
            if (string.IsNullOrEmpty(buffer))
                return false;
            ReplaceSelectionWith(buffer);
            return true;
        }

        public void StoreUndo()
        {
            m_UndoText = text;
            m_UndoPos = pos;
            m_UndoSelectPos = selectPos;
        }

        public void RestoreUndo()
        {
            text = m_UndoText;
            pos = m_UndoPos;
            selectPos = m_UndoSelectPos;
        }

        // Mouse support; points are in the field's coordinates.

        public void PlaceCursorAtPoint(Vector2 point)
        {
            selectPos = IndexAtPoint(point + scrollOffset);
            Event evt = Event.current;
            if (evt == null || (evt.modifiers & EventModifiers.Shift) == 0)
                pos = selectPos;
            ClampIndices();
        }

        public void PlaceAltCursorAtPoint(Vector2 point)
        {
            m_AltCursor = IndexAtPoint(point + scrollOffset);
            ClampIndices();
        }

        public bool IsPointInsideSelection(Vector2 point)
        {
            int i = IndexAtPoint(point + scrollOffset);
            return Math.Min(pos, selectPos) < i && i < Math.Max(pos, selectPos);
        }

        public void SetDragSnapping(bool on)
        {
            m_DragSnapping = on;
            m_DragStart = pos;
        }

        public void SetSnapToParagraphs(bool on)
        {
            m_SnapToParagraphs = on;
        }

        public void ExtendSelectionToPoint(Vector2 point)
        {
            int i = IndexAtPoint(point + scrollOffset);
            int start = m_DragStart;
            int n = text.Length;
            if (!m_DragSnapping)
            {
                pos = i;
                return;
            }
            if (!m_SnapToParagraphs)
            {
                if (i < start)
                {
                    pos = RunBoundary(i, -1);
                    selectPos = RunBoundary(start, 1);
                }
                else
                {
                    if (i >= n)
                        i = n - 1;
                    pos = RunBoundary(i, 1);
                    // A drag that began at 0 has no run before it.
                    selectPos = Math.Max(RunBoundary(start - 1, -1), 0);
                }
                return;
            }
            if (i < start)
            {
                pos = i > 1 ? LastLineFeedAtOrBefore(i - 2) + 1 : 0;
                selectPos = Math.Max(LastLineFeedAtOrBefore(start), 0);
            }
            else
            {
                if (i < n)
                {
                    int lineFeed = IndexOfLineFeedFrom(i + 1);
                    pos = lineFeed >= 0 ? lineFeed + 1 : n;
                }
                else
                    pos = n;
                selectPos = LastLineFeedAtOrBefore(start - 2) + 1;
            }
        }

        public void DropSelectionAtAltCursor()
        {
            if (m_AltCursor == -1)
                return;
            int target = m_AltCursor;
            string moved = SelectedText;
            text = text.Insert(target, moved);
            if (target < pos)
            {
                pos += moved.Length;
                selectPos += moved.Length;
            }
            RemoveSelection();
            pos = selectPos = target;
            Reset();
        }

        // Keyboard focus.

        public virtual void OnFocusGained()
        {
            if (multiline)
                pos = selectPos = 0;
            else
                SelectAll();
        }

        public virtual void OnFocusLost()
        {
            scrollOffset = Vector2.zero;
        }

        void IKeyboardControlListener.OnGainedKeyboardControl()
        {
            OnFocusGained();
        }

        void IKeyboardControlListener.OnLostKeyboardControl()
        {
            OnFocusLost();
        }

        // Keys.

        public bool HandleKey(Event evt)
        {
            if (s_KeyBindings == null)
                BuildKeyBindings();
            EventModifiers kept = evt.modifiers;
            evt.modifiers &= ~(EventModifiers)32;
            EditOp op;
            bool bound = s_KeyBindings.TryGetValue(evt, out op);
            evt.modifiers = kept;
            if (!bound)
                return false;
            ApplyEditOperation((int)op);
            return true;
        }

        public bool ApplyEditOperation(int code)
        {
            switch ((EditOp)code)
            {
            case EditOp.MoveLeft: MoveLeft(); break;
            case EditOp.MoveRight: MoveRight(); break;
            case EditOp.MoveUp: MoveUp(); break;
            case EditOp.MoveDown: MoveDown(); break;
            case EditOp.MoveLineStart: MoveLineStart(); break;
            case EditOp.MoveLineEnd: MoveLineEnd(); break;
            case EditOp.MoveTextStart: MoveTextStart(); break;
            case EditOp.MoveTextEnd: MoveTextEnd(); break;
            case EditOp.MoveGraphicalLineStart: MoveGraphicalLineStart(); break;
            case EditOp.MoveGraphicalLineEnd: MoveGraphicalLineEnd(); break;
            case EditOp.MoveWordLeft: MoveWordLeft(); break;
            case EditOp.MoveWordRight: MoveWordRight(); break;
            case EditOp.MoveParagraphForward: MoveParagraphForward(); break;
            case EditOp.MoveParagraphBackward: MoveParagraphBackward(); break;
            case EditOp.MoveToStartOfNextWord: MoveToStartOfNextWord(); break;
            case EditOp.MoveToEndOfPreviousWord: MoveToEndOfPreviousWord(); break;
            case EditOp.SelectLeft: SelectLeft(); break;
            case EditOp.SelectRight: SelectRight(); break;
            case EditOp.SelectUp: SelectUp(); break;
            case EditOp.SelectDown: SelectDown(); break;
            case EditOp.SelectTextStart: SelectTextStart(); break;
            case EditOp.SelectTextEnd: SelectTextEnd(); break;
            case EditOp.ExpandSelectGraphicalLineStart: ExpandSelectGraphicalLineStart(); break;
            case EditOp.ExpandSelectGraphicalLineEnd: ExpandSelectGraphicalLineEnd(); break;
            case EditOp.SelectGraphicalLineStart: SelectGraphicalLineStart(); break;
            case EditOp.SelectGraphicalLineEnd: SelectGraphicalLineEnd(); break;
            case EditOp.SelectWordLeft: SelectWordLeft(); break;
            case EditOp.SelectWordRight: SelectWordRight(); break;
            case EditOp.SelectToEndOfPreviousWord: SelectToEndOfPreviousWord(); break;
            case EditOp.SelectToStartOfNextWord: SelectToStartOfNextWord(); break;
            case EditOp.SelectParagraphBackward: SelectParagraphBackward(); break;
            case EditOp.SelectParagraphForward: SelectParagraphForward(); break;
            case EditOp.Delete: return Delete();
            case EditOp.Backspace: return Backspace();
            case EditOp.DeleteWordBack: return DeleteWordBack();
            case EditOp.DeleteWordForward: return DeleteWordForward();
            case EditOp.Cut: return Cut();
            case EditOp.Copy: Copy(); break;
            case EditOp.Paste: return Paste();
            case EditOp.SelectAll: SelectAll(); break;
            case EditOp.SelectNone: SelectNone(); break;
            default:
                Debug.Log("Unimplemented: " + ((EditOp)code).ToString());
                break;
            }
            return false;
        }

        static void Bind(string key, EditOp op)
        {
            s_KeyBindings[Event.ParseKeyString(key)] = op;
        }

        static void BuildKeyBindings()
        {
            s_KeyBindings = new Dictionary<Event, EditOp>();
            Bind("left", EditOp.MoveLeft);
            Bind("right", EditOp.MoveRight);
            Bind("up", EditOp.MoveUp);
            Bind("down", EditOp.MoveDown);
            Bind("#left", EditOp.SelectLeft);
            Bind("#right", EditOp.SelectRight);
            Bind("#up", EditOp.SelectUp);
            Bind("#down", EditOp.SelectDown);
            Bind("delete", EditOp.Delete);
            Bind("backspace", EditOp.Backspace);
            Bind("#backspace", EditOp.Backspace);

            RuntimePlatform platform = Application.platform;
            if (platform != (RuntimePlatform)2 && platform != (RuntimePlatform)5 && platform != (RuntimePlatform)7)
            {
                Bind("^left", EditOp.MoveGraphicalLineStart);
                Bind("^right", EditOp.MoveGraphicalLineEnd);
                Bind("&left", EditOp.MoveWordLeft);
                Bind("&right", EditOp.MoveWordRight);
                Bind("&up", EditOp.MoveParagraphBackward);
                Bind("&down", EditOp.MoveParagraphForward);
                Bind("%left", EditOp.MoveGraphicalLineStart);
                Bind("%right", EditOp.MoveGraphicalLineEnd);
                Bind("%up", EditOp.MoveTextStart);
                Bind("%down", EditOp.MoveTextEnd);
                Bind("#home", EditOp.SelectTextStart);
                Bind("#end", EditOp.SelectTextEnd);
                Bind("#^left", EditOp.ExpandSelectGraphicalLineStart);
                Bind("#^right", EditOp.ExpandSelectGraphicalLineEnd);
                Bind("#^up", EditOp.SelectParagraphBackward);
                Bind("#^down", EditOp.SelectParagraphForward);
                Bind("#&left", EditOp.SelectWordLeft);
                Bind("#&right", EditOp.SelectWordRight);
                Bind("#&up", EditOp.SelectParagraphBackward);
                Bind("#&down", EditOp.SelectParagraphForward);
                Bind("#%left", EditOp.ExpandSelectGraphicalLineStart);
                Bind("#%right", EditOp.ExpandSelectGraphicalLineEnd);
                Bind("#%up", EditOp.SelectTextStart);
                Bind("#%down", EditOp.SelectTextEnd);
                Bind("%a", EditOp.SelectAll);
                Bind("%x", EditOp.Cut);
                Bind("%c", EditOp.Copy);
                Bind("%v", EditOp.Paste);
                Bind("^d", EditOp.Delete);
                Bind("^h", EditOp.Backspace);
                Bind("^b", EditOp.MoveLeft);
                Bind("^f", EditOp.MoveRight);
                Bind("^a", EditOp.MoveLineStart);
                Bind("^e", EditOp.MoveLineEnd);
                Bind("&delete", EditOp.DeleteWordForward);
                Bind("&backspace", EditOp.DeleteWordBack);
            }
            else
            {
                Bind("home", EditOp.MoveGraphicalLineStart);
                Bind("end", EditOp.MoveGraphicalLineEnd);
                Bind("%left", EditOp.MoveWordLeft);
                Bind("%right", EditOp.MoveWordRight);
                Bind("%up", EditOp.MoveParagraphBackward);
                Bind("%down", EditOp.MoveParagraphForward);
                Bind("^left", EditOp.MoveToEndOfPreviousWord);
                Bind("^right", EditOp.MoveToStartOfNextWord);
                Bind("^up", EditOp.MoveParagraphBackward);
                Bind("^down", EditOp.MoveParagraphForward);
                Bind("#^left", EditOp.SelectToEndOfPreviousWord);
                Bind("#^right", EditOp.SelectToStartOfNextWord);
                Bind("#^up", EditOp.SelectParagraphBackward);
                Bind("#^down", EditOp.SelectParagraphForward);
                Bind("#home", EditOp.SelectGraphicalLineStart);
                Bind("#end", EditOp.SelectGraphicalLineEnd);
                Bind("^delete", EditOp.DeleteWordForward);
                Bind("^backspace", EditOp.DeleteWordBack);
                Bind("^a", EditOp.SelectAll);
                Bind("^x", EditOp.Cut);
                Bind("^c", EditOp.Copy);
                Bind("^v", EditOp.Paste);
                Bind("#delete", EditOp.Cut);
                Bind("^insert", EditOp.Copy);
                Bind("#insert", EditOp.Paste);
            }
        }

        // Drawing: the text scrolled so that the cursor stays in the field.

        public void DrawWithScroll(string shown)
        {
            string saved = content.text;
            string t = shown ?? "";
            string composition = GUIUtility.compositionString;
            bool composing = !string.IsNullOrEmpty(composition);
            if (composing)
            {
                int c = Math.Min(pos, t.Length), a = Math.Min(selectPos, t.Length);
                content.text = t.Substring(0, c) + composition + t.Substring(a);
            }
            else
                content.text = t;

            Rect local = new Rect(0, 0, position.width, position.height);
            Vector2 cursor = style.GetCursorPixelPosition(local, content, pos);
            float lineHeight = style.lineHeight;
            GUIUtility.textFieldCursorPos =
                new Vector2((float)((double)cursor.x + position.x),
                            (float)((double)cursor.y + position.y + lineHeight));

            RectInsets pad = style.padding;
            double contentWidth = (double)position.width - pad.left - pad.right;
            double contentHeight = (double)position.height - pad.top - pad.bottom;
            Vector2 size = style.CalcSize(content);

            double scrollX = scrollOffset.x, scrollY = scrollOffset.y;
            if (size.x < contentWidth)
                scrollX = 0;
            else
            {
                if (cursor.x + 1.0 > scrollX + contentWidth)
                    scrollX = cursor.x - contentWidth;
                if (cursor.x < scrollX + pad.left)
                    scrollX = (double)cursor.x - pad.left;
            }
            if (size.y < contentHeight)
                scrollY = 0;
            else
            {
                if (cursor.y + lineHeight > scrollY + contentHeight + pad.top)
                    scrollY = cursor.y - contentHeight - pad.top + lineHeight;
                if (cursor.y < scrollY + pad.top)
                    scrollY = (double)cursor.y - pad.top;
                if (scrollY > 0 && size.y - scrollY < contentHeight)
                    scrollY = size.y - contentHeight - pad.top - pad.bottom;
            }
            if (scrollY < 0)
                scrollY = 0;
            scrollOffset = new Vector2((float)scrollX, (float)scrollY);

            style.contentOffset = -scrollOffset;
            style.clipOffset = scrollOffset;
            if (composing)
                style.DrawWithTextSelection(position, content, controlID, pos, pos + composition.Length, true);
            else
                style.DrawWithTextSelection(position, content, controlID, pos, selectPos);
            if (m_AltCursor != -1)
                style.DrawCursor(position, content, controlID, m_AltCursor);
            style.contentOffset = Vector2.zero;
            style.clipOffset = Vector2.zero;
            content.text = saved;
        }
    }
}
