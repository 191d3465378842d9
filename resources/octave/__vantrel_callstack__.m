## -*- texinfo -*-
## @deftypefn {} {} __vantrel_callstack__ (@var{had_ans})
## Print the frames of the program stopped at @code{debug>} for Vantrel's
## Call stack pane, innermost first, and which of them the prompt is in (dbup
## and dbdown move it).
##
## Vantrel sends @code{(@@__vantrel_callstack__) ((@@builtin) ("exist", "ans",
## "var"))} at @code{debug>}: @var{had_ans} tells whether the frame there has an
## @code{ans}.  Only @code{dbstack} called in that frame knows which frame is
## current, and @code{evalin} leaves the value it reads in the frame's
## @code{ans}: the old one is put back, or none.  A function, so that nothing
## else is left in the frame.
##
## Octave looks for every name called here in its current directory first, so
## Vantrel does not ask while that directory holds a file of one of these names
## (built-in functions only).
##
## Output, one record per line, fields separated by TAB:
## @example
## vantrel-stack 1 @var{count} @var{current}
## @var{function} TAB @var{file} TAB @var{line}
## @dots{}
## end vantrel-stack
## @end example
## @var{current} counts from 1 (the innermost frame); 0 is the top level.
## Backslash, TAB, LF and CR in a name are written as @qcode{"\\"},
## @qcode{"\t"}, @qcode{"\n"} and @qcode{"\r"}.
## @end deftypefn

function __vantrel_callstack__ (had_ans)
  if (had_ans)
    old_ans = evalin ("caller", "ans");
  endif
  [s, idx] = evalin ("caller", "dbstack ()");
  if (had_ans)
    assignin ("caller", "ans", old_ans);
  else
    evalin ("caller", "(@builtin) (\"clear\", \"ans\")");
  endif
  ## The first frame is this function's own.
  n = numel (s) - 1;
  printf ("vantrel-stack 1 %d %d\n", n, max (idx - 1, 0));
  for k = 2:numel (s)
    printf ("%s\t%s\t%d\n", escape (s(k).name), escape (s(k).file), s(k).line);
  endfor
  printf ("end vantrel-stack\n");
endfunction

function s = escape (s)
  s = strrep (s, "\\", "\\\\");
  s = strrep (s, "\t", "\\t");
  s = strrep (s, "\n", "\\n");
  s = strrep (s, "\r", "\\r");
endfunction
