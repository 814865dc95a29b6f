// A tooltip as an element of the page (a screenshot shows it), placed by
// floating-ui beside what it explains.
import { useState } from 'react';
import { useFloating, offset, flip, shift, autoUpdate } from '@floating-ui/react-dom';
import { createPortal } from 'react-dom';

export function Tip({ text, children, className = '', as: Tag = 'span', ...rest }) {
  const [open, setOpen] = useState(false);
  const { refs, floatingStyles } = useFloating({
    open, placement: 'top', middleware: [offset(6), flip(), shift({ padding: 6 })], whileElementsMounted: autoUpdate,
  });
  return (
    <>
      <Tag ref={refs.setReference} className={className} onMouseEnter={() => setOpen(true)}
        onMouseLeave={() => setOpen(false)} {...rest}>{children}</Tag>
      {open && text && createPortal(
        <div ref={refs.setFloating} className="tooltip" role="tooltip" style={floatingStyles}>{text}</div>, document.body)}
    </>
  );
}
