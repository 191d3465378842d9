## -*- texinfo -*-
## @deftypefn  {} {} __vws__ (@var{vars}, @var{first}, @var{count})
## @deftypefnx {} {} __vws__ (@var{vars}, @var{name1}, @dots{})
## Print the names of the caller's variables for Vantrel's Workspace pane, and
## the class, size and value of those it shows.
##
## Vantrel sends @code{(@@__vws__)((@@whos)(),0,30)} at the primary prompt:
## @var{vars} is what @code{whos} (or @code{who}) returns there.  Details are
## given for the rows @var{first} to @var{first}+@var{count}-1 (from 0, in the
## pane's order: names without case, then exactly), the rows on the screen, or
## for the variables named, and for every variable that was not there at the
## last call.  Called like that the statement has no value, so @code{ans}
## stays as it was; values are read with @code{evalin} on bare variable names,
## which assigns nothing either.  The handles pass by variables named like
## these functions.
##
## Octave looks for every name called here in its current directory first, also
## for the built-in ones, so Vantrel does not ask while that directory holds a
## file of one of these names.  That list is kept short and checkable by calling
## built-in functions only, never a function file of Octave's library (they call
## further names of their own).
##
## Output:
## @example
## vantrel-workspace 2 @var{count} @var{details}
## @var{name}
## @dots{}
## @var{name} TAB @var{class} TAB @var{size} TAB @var{attributes} TAB @var{value}
## @dots{}
## end vantrel-workspace
## @end example
## @var{count} names, one a line padded with blanks, then @var{details}
## records, fields separated by TAB.  @var{size} is like @qcode{"3x4"};
## @var{attributes} holds @qcode{"c"} (complex), @qcode{"s"} (sparse),
## @qcode{"g"} (global), @qcode{"p"} (persistent) and @qcode{"e"} (the value is
## cut short); @var{value} is a short text as Octave's @code{disp} writes it,
## possibly empty, in which backslash, TAB, LF and CR are written as
## @qcode{"\\"}, @qcode{"\t"}, @qcode{"\n"}, @qcode{"\r"} and every other
## control character as @qcode{"\x"} and two hex digits.
## @end deftypefn

function __vws__ (vars, varargin)
  max_elements = 10;
  max_chars = 200;
  ## Above this many the names stay in Octave's order: sorting them would take
  ## longer than the rest of the listing.
  max_sorted = 5000;
  ## The names of the last call, in Octave's order: the variables new since then
  ## are given whole, and a listing for a huge workspace may give only the names
  ## that came and went since the one whose serial number the caller holds.
  persistent last = {};
  persistent serial = [];
  max_new = 50;
  max_changes = 1000;
  if (isempty (serial))
    ## The clock's count, so that a caller's number from before a clear is not
    ## taken for this one's.
    serial = mod (double (tic ()), 1e9);
  endif

  if (isstruct (vars))
    names = {vars.name};
  else
    names = vars(:)';
    globals = builtin ("who", "global");
  endif
  n = numel (names);
  ## lookup wants a table in its own order: who's and whos' order.
  byte_order = names;
  order = [];
  if (n <= max_sorted)
    folded = lower (names);
    if (! issorted (folded))
      [~, order] = sort (folded);
      names = names(order);
      if (isstruct (vars))
        vars = vars(order);
      endif
    endif
  endif

  held = -1;
  asked = varargin;
  if (numel (varargin) == 2 && isnumeric (varargin{1}) && isnumeric (varargin{2}))
    look = (max (0, varargin{1}) + 1):min (n, varargin{1} + varargin{2});
  else
    if (! isempty (asked) && isnumeric (asked{1}))
      held = asked{1};
      asked(1) = [];
    endif
    look = at_listed (lookup (byte_order, asked, "m"), order, n);
  endif
  if (numel (last) == n && (n == 0 || all (strcmp (last, byte_order))))
    added = removed = {};
  elseif (isempty (last))
    added = byte_order;
    removed = {};
  else
    added = byte_order(lookup (last, byte_order, "m") == 0);
    removed = last(lookup (byte_order, last, "m") == 0);
  endif
  new = at_listed (lookup (byte_order, added(1:min (end, max_new)), "m"), order, n);
  changes_only = (held == serial && numel (added) + numel (removed) <= max_changes);
  last = byte_order;
  serial = mod (serial + 1, 1e9);
  look = sort ([look new]);
  look = look([true, diff(look) != 0](1:numel (look)));

  ## Through builtin or whos' own fields, so that no method of the value's
  ## class is called.
  records = cell (5, numel (look));
  for k = 1:numel (look)
    i = look(k);
    x = evalin ("caller", names{i});
    if (! isstruct (vars))
      cls = builtin ("class", x);
      sz = builtin ("size", x);
      attr = ["c"(builtin ("iscomplex", x)) "s"(builtin ("issparse", x)) ...
              "g"(any (strcmp (globals, names{i})))];
    else
      cls = vars(i).class;
      sz = vars(i).size;
      attr = ["c"(vars(i).complex) "s"(vars(i).sparse) "g"(vars(i).global) ...
              "p"(vars(i).persistent)];
    endif
    value = "";
    if (shown (cls, sz, max_elements))
      [value, attr] = summary (x, attr, max_elements, max_chars);
    endif
    records(:,k) = {names{i}; cls; size_text(sz); attr; value};
  endfor

  if (changes_only)
    printf ("vantrel-workspace 2 %d %d %d %d %d\n", n, numel (look), serial, ...
            numel (added), numel (removed));
    write_lines (added);
    write_lines (removed);
  else
    printf ("vantrel-workspace 2 %d %d %d\n", n, numel (look), serial);
    write_lines (names);
  endif
  ## Built first and written once: printf's own writes cost more per field.
  fputs (stdout, sprintf ("%s\t%s\t%s\t%s\t%s\n", records{:}));
  printf ("end vantrel-workspace\n");
  ## Now, not with the prompt: Octave takes the whole workspace's details again
  ## before each prompt, as long as this listing for a huge one.
  fflush (stdout);
endfunction

## Indexes of Octave's order (0: none), as indexes of the one listed.
function at = at_listed (at, order, n)
  at = at(at > 0);
  at = at(:)';
  if (! isempty (order) && ! isempty (at))
    listed_at = zeros (1, n);
    listed_at(order) = 1:n;
    at = listed_at(at);
  endif
endfunction

## Whether the value is looked at: a value of any other class would have its
## class's methods called; a long text is cut to its first characters, which
## costs no more.
function yes = shown (cls, sz, max_elements)
  persistent known = {"double", "single", "char", "logical", "int8", "int16", ...
                      "int32", "int64", "uint8", "uint16", "uint32", "uint64", ...
                      "function_handle"};
  yes = any (strcmp (known, cls)) && (prod (sz) <= max_elements || strcmp (cls, "char"));
endfunction

## One line each, padded with blanks to the longest: one matrix written at
## once, several times quicker than a format applied to each text.
function write_lines (texts)
  if (! isempty (texts))
    text = char (texts);
    text(:,end+1) = "\n";
    text = text.';
    fputs (stdout, text(:).');
  endif
endfunction

function t = size_text (sz)
  t = sprintf ("%dx", sz);
  t = t(1:end-1);
endfunction

function [s, attr] = summary (x, attr, max_elements, max_chars)
  s = "";
  cut = false;
  try
    if (ischar (x))
      if (rows (x) == 1 || isempty (x))
        cut = (numel (x) > max_chars);
        s = escape (["'" x(1:min (end, max_chars)) "'"(! cut)]);
      endif
    elseif (isa (x, "function_handle"))
      s = escape (func2str (x));
    elseif ((isnumeric (x) || islogical (x)) && numel (x) == 1 && ! iscomplex (x)
            && ! issparse (x))
      ## The common case, as disp writes it.
      s = disp (x)(1:end-1);
    elseif ((isnumeric (x) || islogical (x)) && ndims (x) == 2
            && numel (x) <= max_elements)
      s = matrix_text (x);
    endif
  catch
    s = "";
  end_try_catch
  if (numel (s) > max_chars)
    s = s(1:max_chars);
    cut = true;
  endif
  if (cut)
    attr = [attr "e"];
  endif
endfunction

## The matrix as Octave's disp writes it in the current format, on one line:
## "[1 2; 3 4]", "3+4i"; empty when disp would split its columns.
function s = matrix_text (x)
  if (isempty (x))
    s = "[]";
    return;
  endif
  ## disp lists a sparse matrix's elements one per line.
  if (issparse (x))
    x = full (x);
  endif
  t = disp (x);
  if (any (t == ":"))
    s = "";
    return;
  endif
  if (iscomplex (x))
    t = regexprep (t, " ([-+]) ", "$1");
  endif
  t = regexprep (t, "[ ]+", " ");
  lines = regexp (t, "\n", "split");
  lines = regexprep (lines(! strcmp (lines, "")), "^ | $", "");
  if (numel (x) == 1)
    s = lines{1};
  else
    s = ["[" joined(lines, "; ") "]"];
  endif
endfunction

## The separators hold no "%" or "\\": they go into the format.
function s = joined (parts, separator)
  s = sprintf (["%s" separator], parts{:});
  s = s(1:end-numel (separator));
endfunction

function s = escape (s)
  if (! any (s < 32 | s == 92 | s == 127))
    return;
  endif
  s = strrep (s, "\\", "\\\\");
  s = strrep (s, "\t", "\\t");
  s = strrep (s, "\n", "\\n");
  s = strrep (s, "\r", "\\r");
  bad = find (s < 32 | s == 127);
  for k = numel (bad):-1:1
    s = [s(1:bad(k)-1) sprintf("\\x%02X", double (s(bad(k)))) s(bad(k)+1:end)];
  endfor
endfunction
