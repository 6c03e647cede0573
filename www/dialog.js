/* The designer's in-page dialog: the colour selector and the help page
   when the browser blocks pop-up windows, in a frame. */

import { Designer } from './protocol.js';

export function designerOpenDialog(url, title) {
  let dialog = document.getElementById('designerdialog');
  if (!dialog) {
    dialog = document.createElement('dialog');
    dialog.id = 'designerdialog';
    const bar = document.createElement('div');
    bar.className = 'designerdialogbar';
    const caption = document.createElement('span');
    caption.className = 'designerdialogtitle';
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'designerdialogclose';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '\u00d7';
    close.addEventListener('click', designerCloseDialog);
    bar.appendChild(caption);
    bar.appendChild(close);
    const frame = document.createElement('iframe');
    frame.name = 'designerdialogframe';
    dialog.appendChild(bar);
    dialog.appendChild(frame);
    // A click on the backdrop closes, as Escape does.
    dialog.addEventListener('click', (event) => {
      if (event.target === dialog) {
        designerCloseDialog();
      }
    });
    dialog.addEventListener('close', () => {
      dialog.querySelector('iframe').src = 'about:blank';
    });
    document.body.appendChild(dialog);
  }
  dialog.querySelector('.designerdialogtitle').textContent = title;
  dialog.className = 'designerdialog' + (title === 'Help' ? ' helpdialog' : '');
  dialog.querySelector('iframe').src = url;
  Designer.dialog = dialog;
  if (!dialog.open) {
    dialog.showModal();
  }
}

export function designerCloseDialog() {
  const dialog = document.getElementById('designerdialog');
  if (dialog && dialog.open) {
    dialog.close();
  }
}

/* The window inside the open dialog, or null. */
export function designerDialogWindow() {
  const dialog = document.getElementById('designerdialog');
  const frame = dialog && dialog.open ? dialog.querySelector('iframe') : null;
  return frame ? frame.contentWindow : null;
}
